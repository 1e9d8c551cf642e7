// Wake-ups from sleep as logind announces them, heard through a stand-in for logind on a bus
// of the test session (the app listens on the system bus, which a test cannot speak for).
#include "platform/linux/logind_system_wake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QtTest>

class DesktopTestLogindSystemWake : public QObject {
    Q_OBJECT

    static void prepareForSleep(QDBusConnection &logind, bool goingToSleep)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << goingToSleep;
        QVERIFY(logind.send(signal));
    }

private slots:
    void aWakeIsReportedOnceAfterSleep()
    {
        QDBusConnection logind
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"));
        QVERIFY(logind.isConnected());
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        LogindSystemWake wake(QDBusConnection::sessionBus());
        QVERIFY(wake.isListening());
        QSignalSpy woke(&wake, &SystemWake::didWake);

        prepareForSleep(logind, true);
        prepareForSleep(logind, false);
        QTRY_COMPARE(woke.size(), 1);
        QTest::qWait(100);
        QCOMPARE(woke.size(), 1); // going to sleep is no wake-up

        // The same signal from someone who is not logind is not heard.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        prepareForSleep(other, false);
        QTest::qWait(200);
        QCOMPARE(woke.size(), 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

    void noBusNoListening()
    {
        const LogindSystemWake wake(QDBusConnection(QStringLiteral("not-connected")));
        QVERIFY(!wake.isListening());
    }
};

QTEST_MAIN(DesktopTestLogindSystemWake)
#include "desktop_test_logind_system_wake.moc"
