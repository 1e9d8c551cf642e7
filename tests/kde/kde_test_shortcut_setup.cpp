// The push-to-talk shortcut on a real KDE Plasma 5.27 session when the desktop binds it to no key:
// Right Ctrl (the default key) alone cannot be a desktop shortcut, so Plasma's portal files
// Vantelo's "Push to talk" without a key. The app keeps running, says so and names the routes
// that work; once the user gives the shortcut a key in the desktop's shortcut settings (here:
// the same call the settings make to KWin's shortcut service), the key works without a restart.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "platform/dictation_command.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "platform/platform_services.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/desktop/portal_test_keyboard.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QtTest>

namespace {

constexpr int keyF10 = 68;
constexpr int qtKeyF10 = 0x01000039;

QStringList actionId()
{
    return {PortalGlobalShortcutsKeySource::sessionToken, PortalGlobalShortcutsKeySource::shortcutId, QString(),
            QString()};
}

QDBusMessage shortcutServiceCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                          QStringLiteral("org.kde.KGlobalAccel"), method);
}

// The names of the shortcuts KWin's shortcut service lists for Vantelo (what System Settings shows).
QStringList listedShortcuts()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"),
        QStringLiteral("/component/") + PortalGlobalShortcutsKeySource::sessionToken,
        QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames"));
    const QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    return reply.isValid() ? reply.value() : QStringList();
}

QList<int> boundKeys()
{
    QDBusMessage call = shortcutServiceCall(QStringLiteral("shortcut"));
    call << actionId();
    const QDBusReply<QList<int>> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    QList<int> keys = reply.isValid() ? reply.value() : QList<int>();
    keys.removeAll(0);
    return keys;
}

} // namespace

class KdeTestShortcutSetup : public QObject {
    Q_OBJECT

    TemporaryHome m_home;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE")
                     && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
                 "run inside scripts/kde-session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
        QCOMPARE(PlatformServices::live().mechanisms.key, DictationMechanisms::Key::globalShortcutsPortal);
    }

    void aShortcutWithoutAKeySaysWhatToDoUntilTheUserGivesItOne()
    {
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = std::make_shared<ScriptedSpeechEngine>();
        services.speechModels = std::make_shared<InstantModelSource>();
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        AppAssembly assembly(settings, std::move(services));
        AppController &controller = assembly.controller();
        QVERIFY(controller.startListening());

        // Listed where the user sets shortcuts, but with no key; the app says why and what works.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.hotkey().unavailableReason().isEmpty(), 15000);
        const QString reason = controller.hotkey().unavailableReason();
        QVERIFY2(reason.contains(QLatin1String("Right Ctrl alone cannot be a desktop shortcut")), qPrintable(reason));
        QVERIFY2(reason.contains(
                     QString(QLatin1Char('"') + dictationStepCommandLine(DictationCommand::toggle) + QLatin1Char('"'))),
                 qPrintable(reason));
        QVERIFY(controller.isListening());
        QCOMPARE(listedShortcuts(), QStringList{PortalGlobalShortcutsKeySource::shortcutId});
        QVERIFY(boundKeys().isEmpty());

        // The user picks F10 for it in the desktop's shortcut settings.
        QDBusMessage choose = shortcutServiceCall(QStringLiteral("setForeignShortcut"));
        choose << actionId() << QVariant::fromValue(QList<int>{qtKeyF10});
        QCOMPARE(QDBusConnection::sessionBus().call(choose, QDBus::Block, 3000).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(boundKeys(), QList<int>{qtKeyF10}, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 10000);

        // Held, it is the push-to-talk key.
        PortalTestKeyboard keys;
        QVERIFY2(keys.start(), qPrintable(keys.error()));
        QVERIFY(keys.key(keyF10, true));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
        QTest::qWait(300);
        QVERIFY(controller.isRecording());
        QVERIFY(keys.key(keyF10, false));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 5000);
    }
};

QTEST_MAIN(KdeTestShortcutSetup)
#include "kde_test_shortcut_setup.moc"
