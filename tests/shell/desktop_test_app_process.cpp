// The program itself, started as a user starts it, on a data folder of its own: what it shows
// first, where it asks for updates and models (a local server here, so nothing leaves the
// machine) and that a second start hands over to the running one.
#include "settings/settings.h"
#include "support/desktop/x11_windows.h"
#include "support/local_http_server.h"
#include "support/temporary_home.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
