// Quitting on a real GNOME Shell 43 session whatever its remote-control portal answered: the
// first paste asks the desktop whether Vantelo may type (the portal's dialog, answered over
// AT-SPI as a user would, or left open); then the menu's Quit or a logout's SIGTERM ends the
// program by itself within its quit limit. The program's end is played by a tool that ends as
// the program does.
#include "support/desktop/gnome_portal_dialog.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

namespace {

// The program's quit limit.
constexpr int quitLimitMs = 5000;
// Room for a loaded machine to schedule the process's last steps.
constexpr int slackMs = 1500;

// Waits for a line of the tool's output starting with `prefix`; the line, or empty.
QByteArray waitForLine(QProcess &tool, const QByteArray &prefix, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        while (tool.canReadLine()) {
            const QByteArray line = tool.readLine().trimmed();
            if (line.startsWith(prefix))
                return line;
        }
        if (tool.state() == QProcess::NotRunning)
            return {};
        tool.waitForReadyRead(200);
    }
    return {};
}

} // namespace

class GnomeTestQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME"),
                 "run inside scripts/gnome-session");
        QVERIFY(!qEnvironmentVariableIsEmpty("VANTELO_PORTAL_QUIT_TOOL"));
    }

    void endsWithinTheQuitLimitWhateverThePortalAnswered_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("signal");
        QTest::newRow("Cancel, then SIGTERM") << QStringLiteral("Cancel") << true;
        QTest::newRow("Cancel, then Quit") << QStringLiteral("Cancel") << false;
        QTest::newRow("Share, then Quit") << QStringLiteral("Share") << false;
        // Last: the question is still open when the program goes.
        QTest::newRow("no answer, then SIGTERM") << QString() << true;
    }

    void endsWithinTheQuitLimitWhateverThePortalAnswered()
    {
        QFETCH(QString, answer);
        QFETCH(bool, signal);
        QProcess tool;
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        tool.start(qEnvironmentVariable("VANTELO_PORTAL_QUIT_TOOL"), {});
        QVERIFY2(tool.waitForStarted(10000), qPrintable(tool.errorString()));
        const auto stop = qScopeGuard([&tool] {
            if (tool.state() != QProcess::NotRunning) {
                tool.kill();
                tool.waitForFinished(5000);
            }
        });
        QVERIFY2(!waitForLine(tool, "ASKED", 30000).isEmpty(), tool.readAllStandardError().constData());
        if (answer.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(
                !GnomePortalDialog::buttonName(GnomePortalDialog::backendProcess(), QStringLiteral("Share")).isEmpty(),
                30000);
        } else {
            QVERIFY(GnomePortalDialog::answer(answer == QLatin1String("Share")));
            const QByteArray told = waitForLine(tool, "ANSWER", 30000);
            QVERIFY2(!told.isEmpty(), tool.readAllStandardError().constData());
            // GNOME 43 now and then fails a request although Share was pressed; either way the
            // program has its answer.
            if (answer == QLatin1String("Cancel"))
                QCOMPARE(told, QByteArray("ANSWER refused"));
        }

        QElapsedTimer quitting;
        quitting.start();
        if (signal)
            tool.terminate();
        else
            tool.write("quit\n");
        const bool ended = tool.waitForFinished(quitLimitMs + slackMs);
        const qint64 took = quitting.elapsed();
        const QByteArray log = tool.readAllStandardError();
        QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after the quit").arg(took)));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        // It ended by itself, not at the limit's last resort.
        QVERIFY2(!log.contains("quitting took longer than"), log.constData());
    }
};

QTEST_MAIN(GnomeTestQuit)
#include "gnome_test_quit.moc"
