// A Secret Service that takes requests and never answers (a hung keyring daemon): every
// key operation gives up after the store's time-out instead of hanging the program.
#include "platform/linux/secret_service_store.h"
#include "settings/api_keys.h"
#include "support/task_probe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QtTest>

using namespace std::chrono_literals;

namespace {


// Swallows every call without a reply.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

} // namespace

class DesktopTestSecretServiceTimeout : public QObject {
    Q_OBJECT

private slots:
    void operationsGiveUpAfterTheTimeOut()
    {
        QDBusConnection service = QDBusConnection::connectToBus(
            QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("silent-secrets"));
        QVERIFY(service.isConnected());
        SilentService silent;
        QVERIFY(service.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                              QDBusConnection::SubPath));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.secrets")));

        SecretServiceStore store(300ms);
        QElapsedTimer timer;
        timer.start();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("the Secret Service did not answer within 300 ms: cannot read the secret of groq.*"));
        QCOMPARE(runToEnd(ApiKeys::readAPIKey(store, Backend::groq)), std::nullopt);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(silent.calls > 0);

        timer.restart();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("the Secret Service did not answer within 300 ms: cannot store the secret of groq.*"));
        QVERIFY(!runToEnd(ApiKeys::storeAPIKey(store, QStringLiteral("sk-late"), Backend::groq)));
        QVERIFY(timer.elapsed() < 5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("silent-secrets"));
    }
};

int main(int argc, char **argv)
{
    // A private bus of our own, so that the real keyring of the session is not in the way.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
               QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000)) {
        qWarning("could not start a private D-Bus daemon");
        return 1;
    }
    const QByteArray address = bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qunsetenv("DISPLAY");
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        DesktopTestSecretServiceTimeout test;
        result = QTest::qExec(&test, argc, argv);
    }
    bus.kill();
    bus.waitForFinished(5000);
    return result;
}
#include "desktop_test_secret_service_timeout.moc"
