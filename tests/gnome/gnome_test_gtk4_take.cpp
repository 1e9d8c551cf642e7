// A whole take into a GTK 4 editor on a real headless GNOME Shell 43 Wayland session: F9 is a
// custom shortcut carried out by gsd-media-keys, audio comes from the session's microphone, the
// destination is verified over AT-SPI in a toolkit that marks nothing below its windows as
// showing, and the text is pasted into the GTK 4 text view with Ctrl+V typed through the
// RemoteDesktop portal once its dialog approved it. The shortcut's keyboard stays open all along,
// so the shell has a keyboard and the GTK 4 window stays active as on a user's desktop. Only
// speech recognition is scripted.
#include "core/clock.h"
#include "dictation/app_controller.h"
#include "shell/app_assembly.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "settings/history_store.h"
#include "shell/instance_channel.h"
#include "shell/ui/wayland_hud_panel.h"
#include "support/controller_harness.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/gnome_portal_dialog.h"
#include "support/desktop/gnome_shortcut_take.h"
#include "support/desktop/gtk4_test_editor.h"
#include "support/desktop/test_microphone.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"
#include "support/ui/fixed_appearance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QStringList historyTexts(const QString &dataFolder)
{
    QFile history(dataFolder + QStringLiteral("/history.json"));
    if (!history.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(history.readAll());
    const QJsonArray entries = document.isArray() ? document.array() : document.object().value(QStringLiteral("entries")).toArray();
    QStringList texts;
    for (const QJsonValue &entry : entries)
        texts << entry.toObject().value(QStringLiteral("text")).toString();
    return texts;
}

} // namespace

class GnomeTestGtk4Take : public QObject {
    Q_OBJECT

    GnomeShortcutTake m_take; // before the temporary home: it keeps the session's settings
    TemporaryHome m_home;
    FixedAppearance m_appearance;
    InstanceChannel m_channel;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME"), "run inside scripts/gnome-session");
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        if (!Gtk4TestEditor::available())
            QSKIP("no python3 with GTK 4's bindings (scripts/install-deps --test)");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
        QCOMPARE(PlatformServices::live().mechanisms.destination, DictationMechanisms::Destination::accessibilityBus);
        QVERIFY(m_channel.listen());
        QVERIFY2(m_take.setUp(qEnvironmentVariable("VANTELO_DICTATION_STEP")), qPrintable(m_take.error()));
    }

    void shortcutTakesArePastedIntoAGtk4TextView()
    {
        Gtk4TestEditor editor;
        QVERIFY2(editor.show(), qPrintable(editor.log()));
        const pid_t pid = pid_t(editor.processId());
        QTRY_VERIFY_WITH_TIMEOUT(editor.isActive(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{pid}, 15000);

        auto speech = std::make_shared<ScriptedSpeechEngine>();
        speech->setSegments({QStringLiteral(" Waiting for approval.")});
        AppControllerServices services;
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        services.hudPanel = WaylandHUDPanel::factory(&m_appearance, Clock::system());
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::f9;
        AppAssembly assembly(settings, std::move(services));
        AppController &controller = assembly.controller();
        QVERIFY(controller.startListening());

        // The first paste after start asks the desktop whether Vantelo may type; that result
        // waits in Review results, and the approval given in the dialog serves the next take.
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QVERIFY(GnomePortalDialog::answer(true));
        QTRY_VERIFY_WITH_TIMEOUT(editor.isActive(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{pid}, 15000);
        QVERIFY2(editor.waitForText(QString(), 1000), qPrintable(editor.text()));

        speech->setSegments({QStringLiteral(" Hello from GTK four on GNOME.")});
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        const QString take = QStringLiteral("Hello from GTK four on GNOME.");
        QVERIFY2(editor.waitForText(take, 15000),
                 qPrintable(QStringLiteral("editor '%1', error '%2'").arg(editor.text(), controller.lastError().value_or(QString()))));
        QVERIFY(!controller.lastError());
        QVERIFY2(editor.changedFields().isEmpty(), qPrintable(editor.changedFields().join(' ')));

        // history.json holds the pasted text.
        controller.historyStore().flush();
        const QStringList texts = historyTexts(m_home.dataFolder());
        QVERIFY2(texts.contains(take), qPrintable(texts.join(QLatin1String(" | "))));

        // No key was left down: a plain key types itself after the take, Ctrl and Shift released.
        QTest::qWait(500);
        QVERIFY(m_take.keys().tap('x'));
        QVERIFY2(editor.waitForText(take + QLatin1Char('x'), 10000), qPrintable(editor.text()));
        QVERIFY(editor.isActive());
    }
};

QTEST_MAIN(GnomeTestGtk4Take)
#include "gnome_test_gtk4_take.moc"
