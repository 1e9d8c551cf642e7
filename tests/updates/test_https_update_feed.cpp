/*
 * Checks how versions are ordered and how a feed's HTTP answer turns into an update result. The
 * feed talks to a local server, and the outcome is read either from an UpdaterController built on
 * top of it or from the feed's own signal for checks the user starts. Network answers arrive
 * through the event loop, so the tests wait for a state or a signal before they compare.
 */
#include "support/local_http_server.h"
#include "updates/https_update_feed.h"
#include "updates/updater_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestHttpsUpdateFeed : public QObject {
    Q_OBJECT

private slots:
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // The expected values are exact, not just a sign: 1 when a is newer, -1 when it is older,
        // 0 when they are equal.
        QTest::addColumn<int>("expected");
        QTest::newRow("equal") << "1.4.2"
                               << "1.4.2" << 0;
        QTest::newRow("missing component is zero") << "1.4"
                                                   << "1.4.0" << 0;
        // As text "1.10" sorts before "1.9", because '1' is less than '9'; as numbers, 10 is
        // greater than 9.
        QTest::newRow("numeric, not textual") << "1.10"
                                              << "1.9" << 1;
        QTest::newRow("older") << "0.9.9"
                               << "1.0" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(HttpsUpdateFeed::compareVersions(a, b), expected);
    }

    void feedAnswersReachTheController_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<QString>("version");
        // Asked at run time, so the matching row holds on whichever platform the test runs.
        const QByteArray here = HttpsUpdateFeed::platformName().toUtf8();
        using K = UpdateCheckStatus::Result::Kind;
        QTest::newRow("newer") << 200
                               << QByteArray("{\"version\":\"1.5.0\",\"downloadPage\":\"https://example.org/d\"}")
                               << int(K::available) << "1.5.0";
        QTest::newRow("same") << 200 << QByteArray("{\"version\":\"1.4.2\"}") << int(K::current) << "";
        // The version column stays empty here: 2.0 is newer than 1.4.2, but the result must not
        // carry a version this platform cannot use.
        QTest::newRow("newer for another platform")
            << 200 << QByteArray("{\"version\":\"2.0\",\"platforms\":[\"plan9-mips\"]}") << int(K::noCompatibleUpdate)
            << "";
        QTest::newRow("newer for this platform")
            << 200 << QByteArray("{\"version\":\"2.0\",\"platforms\":[\"" + here + "\"]}") << int(K::available)
            << "2.0";
        QTest::newRow("server error") << 500 << QByteArray("oops") << int(K::failed) << "";
        QTest::newRow("not json") << 200 << QByteArray("<rss/>") << int(K::failed) << "";
    }
    void feedAnswersReachTheController()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expectedKind);
        QFETCH(QString, version);
        LocalHttpServer server;
        QVERIFY(server.listen());
        // The handler refers to body and status, which are declared before the server and so
        // outlive it.
        server.setHandler([&](const HttpRequest &) { return HttpResponse::json(body, status); });
        HttpsUpdateFeed feed(server.url(QStringLiteral("/updates/linux.json")), QStringLiteral("1.4.2"));
        QTemporaryDir dir;
        // The values are positional and must follow the member order. The settings file lies in a
        // fresh directory, so no earlier check date influences the run. The feed is passed by
        // pointer and is declared before the controller, so it is destroyed after it.
        UpdaterController::Dependencies deps{
            &feed, DefaultsFile(dir.filePath(QStringLiteral("d.conf"))), {}, true, std::chrono::milliseconds(10), {}};
        UpdaterController controller(std::move(deps)); // starts the silent and the daily check
        QTRY_VERIFY(!controller.isChecking());
        QCOMPARE(int(controller.status().result.kind), expectedKind);
        QCOMPARE(controller.status().result.version, version);
        // A new check must be possible after each of these answers, the failed ones included.
        QVERIFY(controller.canCheckForUpdates());
    }

    void userCheckTellsTheUser()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest &) {
            return HttpResponse::json("{\"version\":\"9.0\",\"downloadPage\":\"http://insecure\"}");
        });
        HttpsUpdateFeed feed(server.url(), QStringLiteral("1.0"));
        // The spy has to exist before the check starts, or a signal could be missed.
        QSignalSpy told(&feed, &HttpsUpdateFeed::userCheckFinished);
        feed.checkForUpdates();
        // checkForUpdates returns before the answer is in, so the session still counts as running
        // here.
        QVERIFY(feed.sessionInProgress());
        QVERIFY(told.wait(5000));
        QVERIFY(told.at(0).at(0).toBool());
        // A download page that is not HTTPS is replaced by the product's own.
        QCOMPARE(told.at(0).at(1).value<UpdateItem>().downloadPage.scheme(), QStringLiteral("https"));
    }
};

QTEST_GUILESS_MAIN(TestHttpsUpdateFeed)
#include "test_https_update_feed.moc"
