// The program's end, played by a child process of this test: it quits its event loop on
// SIGTERM, SIGINT and SIGHUP as on the tray's Quit, lets its objects go (here: writes a file
// saying so), and ends within its limit even when a worker thread is stuck in I/O or the main
// thread stops turning. Work under way is let finish first, within most of the limit.
#include "shell/orderly_quit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number after `word` in `words`, or `otherwise`.
int numberAfter(const QStringList &words, const QString &word, int otherwise)
{
    const qsizetype at = words.indexOf(word);
    return at >= 0 && at + 1 < words.size() ? words.at(at + 1).toInt() : otherwise;
}

// An object of static lifetime whose destructor never returns, as one waiting for a thread that
// ended with the application.
struct HangsAtExit {
    ~HangsAtExit()
    {
        while (true)
            ::pause();
    }
};

// What the child does, in its own folder: "signal <n>", "quit", with " stuck" for a worker
// blocked opening a named pipe nobody writes, " hung" for a main thread that stops turning
// once the quit has begun, " work <ms>" for work under way that ends that long after the start
// (and writes "finished"), " exit-hangs" for an object that hangs once main() has returned (the
// limit covering the process's whole end, as the program's entry asks) and " limit <ms>" for a
// limit other than 1.5 s.
int runChild(const QString &how, const QString &folder)
{
    const QStringList words = how.split(QLatin1Char(' '));
    if (words.contains(QLatin1String("stuck"))) {
        const QByteArray pipe = QFile::encodeName(folder + QStringLiteral("/pipe.wav"));
        ::mkfifo(pipe.constData(), 0600);
        QThreadPool::globalInstance()->start([pipe] {
            const int fd = ::open(pipe.constData(), O_RDONLY);
            if (fd >= 0)
                ::close(fd);
        });
    }
    OrderlyQuit quit(std::chrono::milliseconds(numberAfter(words, QStringLiteral("limit"), 1500)));
    if (words.contains(QLatin1String("exit-hangs"))) {
        static HangsAtExit hangs;
        quit.coverProcessExit();
    }
    bool workDone = !words.contains(QLatin1String("work"));
    if (!workDone) {
        QTimer::singleShot(numberAfter(words, QStringLiteral("work"), 0), [folder, &workDone] {
            QFile finished(folder + QStringLiteral("/finished"));
            finished.open(QIODevice::WriteOnly);
            workDone = true;
        });
    }
    QTimer::singleShot(0, [words] {
        if (words.first() == QLatin1String("signal"))
            ::raise(words.at(1).toInt());
        else
            QCoreApplication::quit();
    });
    if (words.contains(QLatin1String("hung"))) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            while (true)
                ::pause();
        });
    }
    return quit.run([] { return QCoreApplication::exec(); },
                    [&workDone](std::chrono::steady_clock::time_point until) {
                        while (!workDone && std::chrono::steady_clock::now() < until)
                            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                    },
                    [folder] {
                        QFile done(folder + QStringLiteral("/torn-down"));
                        done.open(QIODevice::WriteOnly);
                    });
}

} // namespace

class TestOrderlyQuit : public QObject {
    Q_OBJECT

private slots:
    void endsInOrderWithinItsLimit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("tornDown");
        QTest::addColumn<bool>("finished");
        QTest::newRow("SIGTERM (logout)") << QStringLiteral("signal %1").arg(SIGTERM) << true << false;
        QTest::newRow("SIGINT") << QStringLiteral("signal %1").arg(SIGINT) << true << false;
        QTest::newRow("SIGHUP") << QStringLiteral("signal %1").arg(SIGHUP) << true << false;
        QTest::newRow("Quit with a worker stuck in open()") << QStringLiteral("quit stuck") << true << false;
        QTest::newRow("SIGTERM with a worker stuck in open()")
            << QStringLiteral("signal %1 stuck").arg(SIGTERM) << true << false;
        // Nothing in order can be done any more; the process still ends.
        QTest::newRow("SIGTERM and a hung main thread")
            << QStringLiteral("signal %1 hung").arg(SIGTERM) << false << false;
        // What goes after main() returned is held to the limit too.
        QTest::newRow("Quit and an exit that hangs") << QStringLiteral("quit exit-hangs") << true << false;
        QTest::newRow("SIGTERM and an exit that hangs")
            << QStringLiteral("signal %1 exit-hangs").arg(SIGTERM) << true << false;
        // Work under way (a take being transcribed) is let finish within most of the limit …
        QTest::newRow("SIGTERM with work that ends in time")
            << QStringLiteral("signal %1 work 300 limit 4000").arg(SIGTERM) << true << true;
        // … and is left behind past it, the rest of the end still in order.
        QTest::newRow("SIGTERM with work that would take too long")
            << QStringLiteral("signal %1 work 60000 limit 1500").arg(SIGTERM) << true << false;
    }

    void endsInOrderWithinItsLimit()
    {
        QFETCH(QString, how);
        QFETCH(bool, tornDown);
        QFETCH(bool, finished);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTELO_TEST_QUIT_CHILD"), how);
        environment.insert(QStringLiteral("VANTELO_TEST_QUIT_FOLDER"), folder.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(5000));
        // Far beyond the child's own limit: a child that waits for ever is what fails here.
        const bool ended = child.waitForFinished(30000);
        if (!ended) {
            child.kill();
            child.waitForFinished(2000);
        }
        QVERIFY2(ended, "the child did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("torn-down"))), tornDown);
        QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("finished"))), finished);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const QString how = qEnvironmentVariable("VANTELO_TEST_QUIT_CHILD"); !how.isEmpty())
        return runChild(how, qEnvironmentVariable("VANTELO_TEST_QUIT_FOLDER"));
    TestOrderlyQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_orderly_quit.moc"
