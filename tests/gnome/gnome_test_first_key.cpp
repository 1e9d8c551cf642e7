// A GNOME Shell 43 user's first key (real headless shell, its portal, gsd-media-keys): the
// desktop's global shortcut, where the portal offers one, fails here; Vantelo says so and names
// the route that works, a custom shortcut, with the exact command to add, where to add it and
// that it toggles, in Desktop Support, in the Key Monitoring step and in the try-it step. The
// shortcut added with exactly that command (as Settings → Keyboard → Custom Shortcuts writes it),
// its key starts and ends a take, and Vantelo says that it works.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "platform/desktop_capabilities.h"
#include "platform/linux/linux_permission_probe.h"
#include "platform/platform_services.h"
#include "platform/push_to_talk_key_naming.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/gnome_shortcut_take.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// The command a text tells the user to add ("… the command "<command>" …"); empty when none.
QString shownCommand(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("the command \"([^\"]+)\""));
    return quoted.match(text).captured(1);
}

} // namespace

class GnomeTestFirstKey : public QObject {
    Q_OBJECT

    GnomeShortcutTake m_take; // before the session's temporary home: it keeps the session's settings
    DesktopTakeSession m_session;

    static CapabilityReport reportNow(const AppController &controller)
    {
        const PlatformServices &platform = PlatformServices::live();
        return describeDictationNow(platform.capabilities, platform.mechanisms, controller.hotkey().unavailableReason(),
                                    PushToTalkKeyNaming::shared().stepsArrived());
    }

private slots:
    void initTestCase()
    {
        // The portal starts with the session's first client that asks for it; in a user's session
        // it runs by the time Vantelo starts, and offers its GlobalShortcuts interface.
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("version")});
        QDBusConnection::sessionBus().call(get, QDBus::Block, 30000);
        if (!m_session.start(DesktopTakeSession::gnome, {}))
            return;
        QVERIFY2(!PushToTalkKeyNaming::shared().stepsArrived(), "a step arrived before any shortcut");
    }

    void theFirstRunLeadsToAWorkingCustomShortcut()
    {
        using M = DictationMechanisms;
        const PlatformServices &platform = PlatformServices::live();
        DesktopTakeController app(Hotkey::f9);
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());
        // Where the portal offers a global shortcut, its session fails on GNOME 43 (a few seconds
        // at most); the program keeps running and says so.
        if (platform.mechanisms.key == M::Key::globalShortcutsPortal)
            QTRY_VERIFY_WITH_TIMEOUT(!controller.hotkey().unavailableReason().isEmpty(), 30000);
        else
            QCOMPARE(platform.mechanisms.key, M::Key::compositorBinding);

        // Desktop Support: no word of a global shortcut; what to add, where, and that it toggles.
        const CapabilityReport before = reportNow(controller);
        const QString missing = before.missing.join(QLatin1Char('\n'));
        QVERIFY2(!before.inUse.join(QLatin1Char('\n')).contains(QLatin1String("global shortcut")),
                 qPrintable(before.inUse.join(QLatin1Char('\n'))));
        QVERIFY2(missing.contains(QStringLiteral("Settings \u2192 Keyboard")), qPrintable(missing));
        QVERIFY2(missing.contains(QLatin1String("Custom Shortcuts")), qPrintable(missing));
        QVERIFY2(missing.contains(QLatin1String("toggles")), qPrintable(missing));
        const QString command = shownCommand(missing);
        QVERIFY2(command.endsWith(QLatin1String(" toggle")), qPrintable(missing));
        const QFileInfo program(command.section(QLatin1Char(' '), 0, 0));
        QVERIFY2(program.isAbsolute() && program.isExecutable(), qPrintable(command));

        // The first run's Key Monitoring step tells the same command, and is not on yet.
        LinuxPermissionProbe probe;
        QCOMPARE(probe.status(Permission::inputMonitoring), PermissionStatus::denied);
        const QString explanation = probe.settingsLink(Permission::inputMonitoring).explanation;
        QCOMPARE(shownCommand(explanation), command);
        QVERIFY2(!explanation.contains(QLatin1String("\"input\" group")), qPrintable(explanation));

        // The user adds the shortcut with exactly that command; its key reaches Vantelo.
        QVERIFY2(m_take.setUpCommand(command), qPrintable(m_take.error()));
        // The tap that arrived started a take (a toggle); the next ends it.
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 10000);
        QTest::qWait(600);
        QVERIFY2(m_take.keys().tap(XKB_KEY_F9), qPrintable(m_take.keys().error()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 20000);

        // Vantelo says it works: in Desktop Support, and the Key Monitoring switch is on.
        QVERIFY(PushToTalkKeyNaming::shared().stepsArrived());
        QVERIFY(PushToTalkKeyNaming::shared().stepsToggle());
        const CapabilityReport after = reportNow(controller);
        QVERIFY2(after.missing.filter(QStringLiteral("Push-to-talk")).isEmpty(), qPrintable(after.missing.join('\n')));
        QVERIFY2(after.inUse.join(QLatin1Char('\n')).contains(QLatin1String("your custom shortcut works")),
                 qPrintable(after.inUse.join(QLatin1Char('\n'))));
        QCOMPARE(probe.status(Permission::inputMonitoring), PermissionStatus::granted);

        // The key toggles a take: one press starts it, the next ends it.
        QVERIFY2(m_take.keys().tap(XKB_KEY_F9), qPrintable(m_take.keys().error()));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 10000);
        QTest::qWait(600);
        QVERIFY2(m_take.keys().tap(XKB_KEY_F9), qPrintable(m_take.keys().error()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 20000);
    }
};

QTEST_MAIN(GnomeTestFirstKey)
#include "gnome_test_first_key.moc"
