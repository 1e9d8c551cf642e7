// Whole takes on a real GNOME Shell 43 Wayland session (headless, with xdg-desktop-portal-gnome):
// F9 is a custom shortcut that gsd-media-keys carries out by running `vantelo-dictation-step
// toggle`, tapped on the shell's own keyboard; audio comes from the session's microphone; the
// text goes on the clipboard through the shell's Xwayland (mutter has no clipboard-manager
// protocol, and a Wayland client may set the clipboard only while it has the focus) and is
// pasted with Ctrl+V typed through the RemoteDesktop portal, whose approval is asked at the first
// paste and given in its dialog. Only speech recognition is scripted.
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
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"
#include "support/ui/fixed_appearance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

QString describe(const QList<QList<pid_t>> &samples)
{
    QString seen;
    for (const QList<pid_t> &sample : samples) {
        QStringList pids;
        for (pid_t pid : sample)
            pids << QString::number(pid);
        seen += QLatin1Char('[') + pids.join(' ') + QLatin1Char(']');
    }
    return seen;
}

bool onlyActive(const QList<QList<pid_t>> &samples, pid_t pid)
{
    return !samples.isEmpty()
           && std::all_of(samples.cbegin(), samples.cend(), [pid](const QList<pid_t> &sample) { return sample == QList<pid_t>{pid}; });
}

} // namespace

class GnomeTestTake : public QObject {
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
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();

        // What GNOME 43 offers, and what was chosen for it.
        using M = DictationMechanisms;
        const M &mechanisms = PlatformServices::live().mechanisms;
        QCOMPARE(mechanisms.paste, M::Paste::remoteDesktopPortal);
        QCOMPARE(mechanisms.clipboard, M::Clipboard::xwaylandSelection);
        QCOMPARE(mechanisms.destination, M::Destination::accessibilityBus);
        QCOMPARE(mechanisms.hud, M::HUD::notification);

        QVERIFY(m_channel.listen());
        QVERIFY2(m_take.setUp(qEnvironmentVariable("VANTELO_DICTATION_STEP")), qPrintable(m_take.error()));
    }

    void shortcutTakesArePastedIntoAQtEditor()
    {
        TestTextField field;
        QVERIFY(field.show({QStringLiteral("--title"), QStringLiteral("GNOME editor")}));
        const pid_t editor = pid_t(field.processId());
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{editor}, 15000);

        // Something the user copied in the editor itself (a Wayland application) before dictating.
        QVERIFY(m_take.type(QStringLiteral("earlier clipboard")));
        QVERIFY2(field.waitForText(QStringLiteral("earlier clipboard"), 10000), qPrintable(field.text()));
        QVERIFY(m_take.control('a'));
        QVERIFY(m_take.control('c'));
        QVERIFY(m_take.keys().tap(XKB_KEY_BackSpace));
        QVERIFY2(field.waitForText(QString(), 10000), qPrintable(field.text()));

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
        // waits in Review results, and the approval given in the dialog serves the next ones.
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QVERIFY(GnomePortalDialog::answer(true));
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{editor}, 15000);
        QVERIFY2(field.waitForText(QString(), 1000), qPrintable(field.text()));

        speech->setSegments({QStringLiteral(" Hello from GNOME.")});
        const auto active = m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(field.waitForText(QStringLiteral("Hello from GNOME."), 15000),
                 qPrintable(QStringLiteral("field '%1', error '%2'").arg(field.text(), controller.lastError().value_or(QString()))));
        QVERIFY2(onlyActive(active, editor), qPrintable(QStringLiteral("active besides editor %1: %2").arg(editor).arg(describe(active))));
        QVERIFY(!controller.lastError());

        // history.json holds the pasted text.
        controller.historyStore().flush();
        QFile history(m_home.dataFolder() + QStringLiteral("/history.json"));
        QVERIFY(history.open(QIODevice::ReadOnly));
        const QJsonDocument document = QJsonDocument::fromJson(history.readAll());
        const QJsonArray entries =
            document.isArray() ? document.array() : document.object().value(QStringLiteral("entries")).toArray();
        QStringList texts;
        for (const QJsonValue &entry : entries)
            texts << entry.toObject().value(QStringLiteral("text")).toString();
        QVERIFY2(texts.contains(field.text()), qPrintable(texts.join(QLatin1String(" | "))));

        // The clipboard holds what the user had copied again: pasting it adds it to the text.
        // No key was left down either: a plain key types itself afterwards.
        QTest::qWait(500);
        QVERIFY(m_take.control('v'));
        QVERIFY2(field.waitForText(QStringLiteral("Hello from GNOME.earlier clipboard"), 10000), qPrintable(field.text()));
        QVERIFY(m_take.keys().tap('x'));
        QVERIFY2(field.waitForText(QStringLiteral("Hello from GNOME.earlier clipboardx"), 10000), qPrintable(field.text()));
        QCOMPARE(AtspiTestReader::activeWindowProcesses(), QList<pid_t>{editor});
    }
};

QTEST_MAIN(GnomeTestTake)
#include "gnome_test_take.moc"
