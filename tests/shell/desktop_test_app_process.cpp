// The program itself, started as a user starts it, on a data folder of its own: what it shows
// first, where it asks for updates and models (a local server here, so nothing leaves the
// machine) and that a second start hands over to the running one.
#include "settings/settings.h"
#include "support/desktop/x11_windows.h"
#include "support/local_http_server.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool asked(const LocalHttpServer &server, const QString &pathPrefix)
{
    for (const HttpRequest &request : server.requests()) {
        if (request.path().startsWith(pathPrefix))
            return true;
    }
    return false;
}

} // namespace

class DesktopTestAppProcess : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    LocalHttpServer *m_web = nullptr;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        const QString web = QStringLiteral("http://127.0.0.1:%1").arg(m_web->port());
        env.insert(QStringLiteral("VANTELO_UPDATE_FEED"), web + QStringLiteral("/updates/linux.json"));
        env.insert(QStringLiteral("VANTELO_MODEL_BASE_URL"), web + QStringLiteral("/models"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    void start(QProcess &app)
    {
        app.setProcessEnvironment(environment());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo"), {});
        QVERIFY2(app.waitForStarted(5000), qPrintable(app.errorString()));
    }

    static void stop(QProcess &app)
    {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        if (!app.waitForFinished(5000)) {
            app.kill();
            app.waitForFinished(2000);
        }
    }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        m_home.clear();
        m_web = new LocalHttpServer(this);
        QVERIFY(m_web->listen());
        m_web->setHandler([](const HttpRequest &) { return HttpResponse::text("not here", 404); });
    }

    void cleanup()
    {
        delete m_web;
        m_web = nullptr;
    }

    void aFirstStartWelcomesAndASecondStartHandsOver()
    {
        QProcess app;
        start(app);
        const auto welcome = [&] { return X11Windows::find(app.processId(), QStringLiteral("Welcome to Vantelo")); };
        QTRY_VERIFY_WITH_TIMEOUT(welcome().size() == 1, 15000);
        QVERIFY(X11Windows::isViewable(welcome().first()));
        // The launch's quiet update check asks the feed it was given.
        QTRY_VERIFY_WITH_TIMEOUT(asked(*m_web, QStringLiteral("/updates/linux.json")), 10000);

        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(welcome().size(), 1);
        stop(app);
    }

    void ofTwentySimultaneousStartsOneStays()
    {
        // Launches race at login and on a double click in a launcher: all of them at once here.
        constexpr int starts = 20;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("VANTELO_TIMELINE"), QStringLiteral("1"));
        // Each waits at a gate and all are let through together, within milliseconds, however
        // long the machine takes to start twenty processes.
        const QString gate = m_home.path() + QStringLiteral("/gate");
        std::vector<std::unique_ptr<QProcess>> apps;
        for (int i = 0; i < starts; ++i) {
            auto app = std::make_unique<QProcess>();
            app->setProcessEnvironment(env);
            app->start(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.005; done; exec \"$2\""),
                 QStringLiteral("sh"), gate, QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo")});
            apps.push_back(std::move(app));
        }
        for (auto &app : apps)
            QVERIFY2(app->waitForStarted(10000), qPrintable(app->errorString()));
        QFile opening(gate);
        QVERIFY(opening.open(QIODevice::WriteOnly));
        opening.close();
        const auto running = [&] {
            return int(std::count_if(apps.begin(), apps.end(),
                                     [](const auto &app) { return app->state() != QProcess::NotRunning; }));
        };
        // The others wait for the first to listen, ask it to show itself and leave.
        QTRY_VERIFY_WITH_TIMEOUT(running() == 1, 120000);
        QTest::qWait(1000);
        QCOMPARE(running(), 1);
        int readTheDataFolder = 0;
        for (auto &app : apps) {
            QByteArray timeline = app->readAllStandardError();
            if (app->state() == QProcess::NotRunning) {
                QCOMPARE(app->exitStatus(), QProcess::NormalExit);
                QCOMPARE(app->exitCode(), 0);
                // A launch that handed over never got as far as reading the data folder.
                QVERIFY2(!timeline.contains("vantelo-timeline single-instance"), timeline.constData());
                QVERIFY(!timeline.contains("vantelo-timeline controller"));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(
                    (timeline += app->readAllStandardError()).contains("vantelo-timeline controller"), 20000);
                ++readTheDataFolder;
                // Exactly one welcome window, the one it showed and brought back for the others.
                QTRY_VERIFY_WITH_TIMEOUT(
                    X11Windows::find(app->processId(), QStringLiteral("Welcome to Vantelo")).size() == 1, 15000);
                // And it still answers a later launch.
                QProcess later;
                start(later);
                QVERIFY(later.waitForFinished(30000));
                QCOMPARE(later.exitCode(), 0);
                QCOMPARE(app->state(), QProcess::Running);
            }
        }
        QCOMPARE(readTheDataFolder, 1);
        for (auto &app : apps)
            stop(*app);
    }

    // Store files that are no files (a named pipe nobody writes, links to devices that never
    // end, a folder) neither hold the start nor eat memory: the program comes up, moves them
    // aside, answers a second start and quits.
    void storeFilesThatAreNoFilesDoNotStopTheStart()
    {
        const QString folder = m_home.dataFolder();
        QVERIFY(QDir().mkpath(folder));
        for (const char *pipe : {"usage_counters.json", "history.json"})
            QVERIFY(::mkfifo(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(pipe)).constData(), 0600)
                    == 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/dictionary.json")));
        QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), folder + QStringLiteral("/styles.json")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/snippets.json")));

        QProcess app;
        start(app);
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::find(app.processId(), QStringLiteral("Welcome to Vantelo")).size() == 1,
                                 20000);
        for (const QString &name :
             {QStringLiteral("usage_counters.json"), QStringLiteral("history.json"), QStringLiteral("dictionary.json"),
              QStringLiteral("styles.json"), QStringLiteral("snippets.json")}) {
            QTRY_COMPARE_WITH_TIMEOUT(
                QDir(folder)
                    .entryList({name + QStringLiteral(".unreadable-*")}, QDir::AllEntries | QDir::System)
                    .size(),
                qsizetype(1), 10000);
        }
        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(app.state(), QProcess::Running);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    }

    // Without a session runtime folder, another user who made "vantelo-<uid>" in the temporary
    // folder first does not keep Vantelo from starting: it says so in its log and uses a stand-in
    // that a second start and the step program find.
    void aRuntimeFolderPlantedByAnotherUserDoesNotStopTheStart()
    {
        if (::geteuid() != 0)
            QSKIP("only the superuser can give a folder to another user here");
        const QString temporary = m_home.path() + QStringLiteral("/tmp");
        const QString planted = temporary + QStringLiteral("/vantelo-") + QString::number(::getuid());
        QVERIFY(QDir().mkpath(planted));
        QVERIFY(::chmod(QFile::encodeName(temporary).constData(), 01777) == 0);
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), temporary);

        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo"), {});
        QVERIFY2(app.waitForStarted(5000), qPrintable(app.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::find(app.processId(), QStringLiteral("Welcome to Vantelo")).size() == 1,
                                 20000);
        const QByteArray log = app.readAllStandardError();
        QVERIFY2(log.contains(QFile::encodeName(planted) + " is not a private folder of this user"), log.constData());

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo"), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QProcess step;
        step.setProcessEnvironment(env);
        step.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo-dictation-step"),
                   {QStringLiteral("release")});
        QVERIFY(step.waitForFinished(10000));
        QVERIFY2(step.exitCode() == 0, step.readAllStandardError().constData());
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(X11Windows::find(app.processId(), QStringLiteral("Welcome to Vantelo")).size(), 1);
        stop(app);
    }

    void anOnboardedStartFetchesItsModelFromTheGivenServer()
    {
        Settings settings;
        settings.didOnboard = true;
        settings.launchAtLogin = false;
        settings.loginItemMigrated = true;
        settings.shareAnalytics = false;
        settings.save();

        QProcess app;
        start(app);
        // The model is not here yet: it is asked of the given server, which has none. The app
        // stays up and, with no tray on this desktop, opens its dashboard instead of the welcome.
        QTRY_VERIFY_WITH_TIMEOUT(asked(*m_web, QStringLiteral("/models/")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::find(app.processId(), QStringLiteral("Vantelo")).size() == 1, 10000);
        QVERIFY(X11Windows::find(app.processId(), QStringLiteral("Welcome to Vantelo")).isEmpty());
        QTest::qWait(500);
        QCOMPARE(app.state(), QProcess::Running);
        // Launching at login stays off, as the settings say.
        QVERIFY(!QFileInfo::exists(m_home.configHome() + QStringLiteral("/autostart/app.vantelo.desktop")));
        stop(app);
    }
};

QTEST_MAIN(DesktopTestAppProcess)
#include "desktop_test_app_process.moc"
