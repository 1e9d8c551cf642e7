// A push-to-talk key that another shortcut of the desktop holds already, on a real KDE Plasma 5.27
// session: Plasma's portal answers with the key as asked, but KWin's shortcut service gives it to
// nobody new. The app finds that out, keeps running, and says what to do.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "platform/dictation_command.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QtTest>

namespace {

constexpr int qtKeyF9 = 0x01000038;

QDBusMessage shortcutServiceCall(const QString &method, const QStringList &actionId)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                         QStringLiteral("org.kde.KGlobalAccel"), method);
    call << actionId;
    return call;
}

} // namespace

class KdeTestShortcutTaken : public QObject {
    Q_OBJECT

    TemporaryHome m_home;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE"), "run inside scripts/kde-session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
    }

    void aKeyAnotherShortcutHoldsIsSaidSo()
    {
        // Another application's global shortcut on F9, as KDE applications register theirs.
        const QStringList other{QStringLiteral("org.example.Player"), QStringLiteral("play-pause"),
                                QStringLiteral("Player"), QStringLiteral("Play or pause")};
        QDBusConnection bus = QDBusConnection::sessionBus();
        QCOMPARE(bus.call(shortcutServiceCall(QStringLiteral("doRegister"), other), QDBus::Block, 3000).type(),
                 QDBusMessage::ReplyMessage);
        QDBusMessage set = shortcutServiceCall(QStringLiteral("setShortcut"), other);
        set << QVariant::fromValue(QList<int>{qtKeyF9}) << uint(0x2 | 0x4); // present, not loaded from the settings
        const QDBusMessage answer = bus.call(set, QDBus::Block, 3000);
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(qdbus_cast<QList<int>>(answer.arguments().value(0)), QList<int>{qtKeyF9});

        AppControllerServices services;

        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = std::make_shared<ScriptedSpeechEngine>();
        services.speechModels = std::make_shared<InstantModelSource>();
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::f9;
        AppAssembly assembly(settings, std::move(services));
        AppController &controller = assembly.controller();
        QVERIFY(controller.startListening());

        // The portal's listing first says only that the shortcut has no key; KWin's own answer,
        // read after it, tells why.
        const auto reason = [&controller] { return controller.hotkey().unavailableReason(); };
        QTRY_VERIFY2_WITH_TIMEOUT(reason().contains(QLatin1String("F9 is already a shortcut of something else")),
                                  qPrintable(reason()), 15000);
        QVERIFY2(reason().contains(
                     QString(QLatin1Char('"') + dictationStepCommandLine(DictationCommand::toggle) + QLatin1Char('"'))),
                 qPrintable(reason()));
        QVERIFY(controller.isListening());
    }
};

QTEST_MAIN(KdeTestShortcutTaken)
#include "kde_test_shortcut_taken.moc"
