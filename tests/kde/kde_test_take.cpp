// Whole takes on a real KDE Plasma 5.27 Wayland session (headless KWin with its desktop portal):
// the push-to-talk key is the portal's global shortcut, held and let go on KWin's keyboard
// (through the portal's remote-desktop keyboard, so the shortcut's Activated and Deactivated come
// from the desktop itself); audio comes from the session's virtual microphone; the text is
// pasted with Ctrl+V typed through the RemoteDesktop portal and the previous clipboard comes back
// through the compositor's clipboard-manager protocol. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "shell/app_assembly.h"
#include "dictation/hotkey_engine.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "platform/portal_global_shortcuts_key_source.h"
#include "settings/history_store.h"
#include "shell/ui/wayland_hud_panel.h"
#include "support/controller_harness.h"
#include "support/desktop/portal_test_keyboard.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/wayland_clipboard.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"
#include "support/ui/fixed_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QtTest>

namespace {

constexpr int keyA = 30;
constexpr int keyF9 = 67;
constexpr int qtKeyF9 = 0x01000038;

// The keys KWin's global shortcut service holds for Vantelo's push-to-talk shortcut.
QList<int> boundKeys()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                                       QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("shortcut"));
    call << QStringList{PortalGlobalShortcutsKeySource::sessionToken, PortalGlobalShortcutsKeySource::shortcutId, QString(), QString()};
    const QDBusReply<QList<int>> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    return reply.isValid() ? reply.value() : QList<int>();
}

bool fieldInFront(const TestTextField &field)
{
    const auto front = atspiFrontmostApplication();
    return front && front->processID == field.processId();
}

} // namespace

class KdeTestTake : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    FixedAppearance m_appearance;
    PortalTestKeyboard m_keys;

    // One take: F9 held on KWin's keyboard while the microphone plays a tone, the editor in front
    // throughout, then let go.
    void holdAndSpeak(AppController &controller, const TestTextField &field)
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
        QVERIFY(fieldInFront(field));
        QVERIFY2(m_keys.key(keyF9, false), qPrintable(m_keys.error()));
        // The release ends the take, not the length of the recording.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
                 "run inside scripts/kde-session");
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();

        // What Plasma 5.27 offers, and what was chosen for it.
        using M = DictationMechanisms;
        const M &mechanisms = PlatformServices::live().mechanisms;
        QCOMPARE(mechanisms.key, M::Key::globalShortcutsPortal);
        QCOMPARE(mechanisms.paste, M::Paste::remoteDesktopPortal);
        QCOMPARE(mechanisms.clipboard, M::Clipboard::wlrDataControl);
        QCOMPARE(mechanisms.destination, M::Destination::accessibilityBus);
        QVERIFY2(m_keys.start(), qPrintable(m_keys.error()));
    }

    void heldShortcutTakesArePastedIntoAQtEditor()
    {
        QVERIFY(WaylandClipboard::setText("Earlier clipboard"));
        QTRY_COMPARE(WaylandClipboard::text(), QByteArray("Earlier clipboard"));

        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY_WITH_TIMEOUT(fieldInFront(field), 10000);

        auto speech = std::make_shared<ScriptedSpeechEngine>();
        speech->setSegments({QStringLiteral(" Hello from Plasma.")});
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

        // Bound for real: KWin's shortcut service holds F9 for Vantelo, and nothing is left to say.
        QTRY_VERIFY_WITH_TIMEOUT(boundKeys().contains(qtKeyF9), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 5000);

        // The first paste after start pastes, and so does the next one.
        holdAndSpeak(controller, field);
        QVERIFY2(field.waitForText(QStringLiteral("Hello from Plasma."), 15000),
                 qPrintable(QStringLiteral("field '%1', error '%2'").arg(field.text(), controller.lastError().value_or(QString()))));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WaylandClipboard::text(), QByteArray("Earlier clipboard"), 5000);

        speech->setSegments({QStringLiteral(" And again.")});
        holdAndSpeak(controller, field);
        QVERIFY2(field.waitForText(QStringLiteral("Hello from Plasma.And again."), 15000),
                 qPrintable(QStringLiteral("field '%1', error '%2'").arg(field.text(), controller.lastError().value_or(QString()))));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WaylandClipboard::text(), QByteArray("Earlier clipboard"), 5000);
        QVERIFY(fieldInFront(field));

        // No key was left down: no "v" repeats into the field, and a plain key types itself
        // (with Ctrl still down it would select everything instead).
        QTest::qWait(1000);
        QCOMPARE(field.text(), QStringLiteral("Hello from Plasma.And again."));
        QVERIFY(m_keys.key(keyA, true));
        QVERIFY(m_keys.key(keyA, false));
        QVERIFY2(field.waitForText(QStringLiteral("Hello from Plasma.And again.a"), 5000), qPrintable(field.text()));

        QCOMPARE(speech->transcriptions().size(), 2);
        for (const auto &transcription : speech->transcriptions())
            QVERIFY(transcription.sampleCount >= std::size_t(1.1 * TestMicrophone::sampleRate));
        const auto entries = controller.historyStore().entries();
        QCOMPARE(entries.size(), 2);
        QStringList texts{entries[0].text, entries[1].text};
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("And again."), QStringLiteral("Hello from Plasma.")}));
        QVERIFY(!controller.lastError());
    }
};

QTEST_MAIN(KdeTestTake)
#include "kde_test_take.moc"
