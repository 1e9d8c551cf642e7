// With no reachable D-Bus session there is no Secret Service: keys read as absent, storing
// fails, each with a clear log line, and nothing is written anywhere else.
#include "platform/linux/secret_service_store.h"
#include "settings/api_keys.h"
#include "support/task_probe.h"

#include <QtTest>

using namespace std::chrono_literals;

class DesktopTestApiKeysWithoutService : public QObject {
    Q_OBJECT

private slots:
    void readsAbsentAndWritesFalse()
    {
        QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        SecretServiceStore store(5s);
        QElapsedTimer timer;
        timer.start();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("no Secret Service is available: could not (read|store) the secret of openai .*"));
        QCOMPARE(TaskProbe<std::optional<QString>>::result(ApiKeys::readAPIKey(store, Backend::openai)), std::nullopt);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("no Secret Service is available: could not (read|store) the secret of openai .*"));
        QVERIFY(!TaskProbe<bool>::result(ApiKeys::storeAPIKey(store, QStringLiteral("sk-nowhere"), Backend::openai)));
        QVERIFY(timer.elapsed() < 12000);
        // No plain-file fallback: nothing appeared in the home folder.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }
};

int main(int argc, char **argv)
{
    // Before the application exists, so that no D-Bus session can be found.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantelo-test-bus");
    qunsetenv("DISPLAY");
    QCoreApplication app(argc, argv);
    DesktopTestApiKeysWithoutService test;
    return QTest::qExec(&test, argc, argv);
}
#include "desktop_test_api_keys_without_service.moc"
