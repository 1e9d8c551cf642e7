// A second start of the program on a real GNOME Shell 43 Wayland session brings the running
// one's window to the front. The shell lets a window take the front from another application
// only with an activation token it gave for the user's own action: here a GTK 4 launcher starts
// the second launch at a key press typed on the shell's keyboard, as a launcher does, and the
// second launch hands the token it was given to the running one over the single-instance
// channel. The running one is this process: the channel and the window as the program has them.
#include "shell/instance_channel.h"
#include "shell/ui/window_front.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/mutter_remote_keyboard.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <QWidget>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

QList<pid_t> activeNow()
{
    return AtspiTestReader::activeWindowProcesses();
}

} // namespace

class GnomeTestSecondStart : public QObject {
    Q_OBJECT

    InstanceChannel m_channel;
    MutterRemoteKeyboard m_keys;
    QWidget m_dashboard;
    QProcess m_launcher;
    QList<QByteArray> m_tokens;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME"),
                 "run inside scripts/gnome-session");
        QVERIFY2(m_channel.listen(), "another Vantelo answers in this session");
        QVERIFY2(m_keys.start(), qPrintable(m_keys.error()));
        // What the program does when a second launch asks.
        connect(&m_channel, &InstanceChannel::reopenRequested, this, [this](const QByteArray &token) {
            m_tokens << token;
            WindowFront::bringToFront(&m_dashboard, token);
        });
        m_dashboard.setWindowTitle(QStringLiteral("Vantelo"));
        m_dashboard.resize(480, 320);
        m_dashboard.show();
        QTRY_VERIFY_WITH_TIMEOUT(m_dashboard.isActiveWindow(), 15000);

        // The launcher comes in front of it, its button focused.
        m_launcher.setProcessChannelMode(QProcess::SeparateChannels);
        m_launcher.start(QStringLiteral("/usr/bin/python3"),
                         {qEnvironmentVariable("VANTELO_GTK4_LAUNCHER"), qEnvironmentVariable("VANTELO_SECOND_START")});
        QVERIFY2(m_launcher.waitForStarted(10000), qPrintable(m_launcher.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(m_launcher.canReadLine(), m_launcher.readAllStandardError().constData(), 20000);
        const QByteArray ready = m_launcher.readLine().trimmed();
        QVERIFY2(ready.startsWith("READY "), ready.constData());
        // The shell gives a new window of another application no focus: the user switches to it.
        const pid_t launcher = pid_t(m_launcher.processId());
        for (int attempt = 0; attempt < 5 && activeNow() != QList<pid_t>{launcher}; ++attempt) {
            QVERIFY(m_keys.key(XKB_KEY_Alt_L, true) && m_keys.tap(XKB_KEY_Tab) && m_keys.key(XKB_KEY_Alt_L, false));
            QTest::qWait(1500);
        }
        QTRY_VERIFY_WITH_TIMEOUT(activeNow() == QList<pid_t>{launcher}, 15000);
        QTRY_VERIFY(!m_dashboard.isActiveWindow());
    }

    void cleanupTestCase()
    {
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(5000))
            m_launcher.kill();
        m_launcher.waitForFinished(5000);
    }

    // Without a token the shell keeps the launcher in front, as Qt alone leaves it: this is why
    // the second launch passes its token on.
    void aReopenWithoutATokenStaysBehind()
    {
        const pid_t launcher = pid_t(m_launcher.processId());
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        second.setProcessEnvironment(environment);
        second.start(qEnvironmentVariable("VANTELO_SECOND_START"), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(m_tokens.size(), 1);
        QVERIFY(m_tokens[0].isEmpty());
        QTest::qWait(2000);
        QCOMPARE(activeNow(), QList<pid_t>{launcher});
        QVERIFY(!m_dashboard.isActiveWindow());
    }

    // Started from the launcher by a key press, the second launch brings the window to the front.
    void aSecondStartFromALauncherBringsTheWindowForward()
    {
        m_tokens.clear();
        QVERIFY2(m_keys.tap(XKB_KEY_Return), qPrintable(m_keys.error()));
        QTRY_VERIFY_WITH_TIMEOUT(m_launcher.canReadLine(), 10000);
        QCOMPARE(m_launcher.readLine().trimmed(), QByteArray("LAUNCHED"));
        QTRY_COMPARE_WITH_TIMEOUT(m_tokens.size(), 1, 10000);
        QVERIFY2(!m_tokens[0].isEmpty(), "the desktop gave the second launch no token");
        QTRY_VERIFY_WITH_TIMEOUT(m_dashboard.isActiveWindow(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!activeNow().contains(pid_t(m_launcher.processId())), 10000);
        // The token served once: none is left in the environment for a later, unasked activation.
        QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"));
    }
};

QTEST_MAIN(GnomeTestSecondStart)
#include "gnome_test_second_start.moc"
