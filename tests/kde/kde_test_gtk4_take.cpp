// A whole take into a GTK 4 editor on a real KDE Plasma 5.27 Wayland session: the portal's
// global shortcut held and let go on KWin's keyboard, speech into the session's microphone, the
// destination verified over AT-SPI in a toolkit that marks nothing below its windows as showing,
// and the text pasted through the RemoteDesktop portal into the GTK 4 text view, but not into its
// password entry. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "shell/app_assembly.h"
#include "dictation/hotkey_engine.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "settings/history_store.h"
#include "shell/ui/wayland_hud_panel.h"
#include "support/controller_harness.h"
#include "support/desktop/gtk4_test_editor.h"
#include "support/desktop/portal_test_keyboard.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/wayland_clipboard.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"
#include "support/ui/fixed_appearance.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

constexpr int keyF9 = 67;

bool editorInFront(const Gtk4TestEditor &editor)
{
    const auto front = atspiFrontmostApplication();
    return front && front->processID == editor.processId();
}

} // namespace

class KdeTestGtk4Take : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    FixedAppearance m_appearance;
    PortalTestKeyboard m_keys;

    // F9 held on KWin's keyboard while the microphone plays a tone, the editor in front
    // throughout, then let go.
    void holdAndSpeak(AppController &controller, const Gtk4TestEditor &editor)
    {
        QVERIFY2(m_keys.key(keyF9, true), qPrintable(m_keys.error()));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
        TestMicrophone microphone;
        QElapsedTimer held;
        held.start();
        QVERIFY(microphone.play(TestMicrophone::tone(1.2)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(std::max(0, 1700 - int(held.elapsed())));
        QVERIFY(controller.isRecording());
        QVERIFY(editorInFront(editor));
        QVERIFY2(m_keys.key(keyF9, false), qPrintable(m_keys.error()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
                 "run inside scripts/kde-session");
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        if (!Gtk4TestEditor::available())
            QSKIP("no python3 with GTK 4's bindings (scripts/install-deps --test)");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
        QCOMPARE(PlatformServices::live().mechanisms.destination, DictationMechanisms::Destination::accessibilityBus);
        QVERIFY2(m_keys.start(), qPrintable(m_keys.error()));
    }

    void heldShortcutTakesArePastedIntoAGtk4EditorButNotItsPasswordEntry()
    {
        QVERIFY(WaylandClipboard::setText("Earlier clipboard"));
        QTRY_COMPARE(WaylandClipboard::text(), QByteArray("Earlier clipboard"));

        Gtk4TestEditor editor;
        QVERIFY2(editor.show(), qPrintable(editor.log()));
        QTRY_VERIFY_WITH_TIMEOUT(editorInFront(editor), 15000);

        auto speech = std::make_shared<ScriptedSpeechEngine>();
        speech->setSegments({QStringLiteral(" Hello from GTK four.")});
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
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 10000);

        holdAndSpeak(controller, editor);
        QVERIFY2(editor.waitForText(QStringLiteral("Hello from GTK four."), 15000),
                 qPrintable(QStringLiteral("editor '%1', error '%2'").arg(editor.text(), controller.lastError().value_or(QString()))));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WaylandClipboard::text(), QByteArray("Earlier clipboard"), 5000);

        speech->setSegments({QStringLiteral(" And again.")});
        holdAndSpeak(controller, editor);
        QVERIFY2(editor.waitForText(QStringLiteral("Hello from GTK four.And again."), 15000),
                 qPrintable(QStringLiteral("editor '%1', error '%2'").arg(editor.text(), controller.lastError().value_or(QString()))));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WaylandClipboard::text(), QByteArray("Earlier clipboard"), 5000);
        QVERIFY(editorInFront(editor));
        QVERIFY(!controller.lastError());

        const auto entries = controller.historyStore().entries();
        QCOMPARE(entries.size(), 2);
        QStringList texts{entries[0].text, entries[1].text};
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("And again."), QStringLiteral("Hello from GTK four.")}));

        // With the editor's password entry focused, the take waits in Review results and is
        // pasted nowhere.
        QVERIFY(editor.focus(QStringLiteral("password")));
        speech->setSegments({QStringLiteral(" Not a password.")});
        holdAndSpeak(controller, editor);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.lifecycle().pending.isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QCOMPARE(controller.lifecycle().pending[0].text, QStringLiteral("Not a password."));
        QVERIFY(!controller.lifecycle().pending[0].completed);
        QTest::qWait(500);
        QCOMPARE(editor.text(), QStringLiteral("Hello from GTK four.And again."));
        QVERIFY2(editor.changedFields().isEmpty(), qPrintable(editor.changedFields().join(' ')));
        QCOMPARE(controller.historyStore().entries().size(), 2);
    }
};

QTEST_MAIN(KdeTestGtk4Take)
#include "kde_test_gtk4_take.moc"
