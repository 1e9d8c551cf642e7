/*
 * Runs the analytics and referral clients against a local HTTP server and checks both sides: the
 * request that arrived and the state the client shows afterwards. A typical test sets the server's
 * handler, builds a client on base(), drives one task to its end with run(), then reads the
 * recorded requests and the client's values, errors and signals. Handlers often capture a local
 * variable by reference, so a test can change the answer between two requests. The sync after a
 * dictation is tested through the controller harness, whose own client takes its address from the
 * environment. Other tests check address building, JSON decoding and rounding without any request.
 */
#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "community/community_service.h"
#include "community/referral.h"
#include "community/referral_client.h"
#include "core/json.h"
#include "settings/defaults_file.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/usage_counters.h"
#include "support/community_rig.h"
#include "support/controller_harness.h"
#include "support/file_bytes.h"
#include "support/local_http_server.h"
#include "support/task_probe.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

// Runs a task to its end on the event loop.
template <typename T>
T run(QCoro::Task<T> task)
{
    return runToEnd(std::move(task));
}

// Tasks without a result pick this overload, since a plain function wins over an equally good
// template.
void run(QCoro::Task<> task)
{
    runToEnd(std::move(task));
}

QJsonObject bodyOf(const HttpRequest &request)
{
    // A body that is not a JSON object gives an empty object, so the checks on single keys fail
    // instead of the parsing.
    return QJsonDocument::fromJson(request.body).object();
}

QString queryItem(const HttpRequest &request, const QString &name)
{
    const int mark = request.target.indexOf('?');
    if (mark < 0)
        return {};
    // Fully decoded, so a test compares the plain id: ID%201 in the request comes back as "ID 1".
    return QUrlQuery(QString::fromUtf8(request.target.mid(mark + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

// (Plain literals: moc reads raw strings with braces in them wrongly.)
const QByteArray leaderboardJson
    = "{\"top\":[{\"displayName\":\"QuietFalcon4821\",\"minutesSaved\":120,\"rank\":1},"
      "{\"displayName\":\"CalmOtter42\",\"minutesSaved\":60,\"rank\":2}],"
      "\"you\":{\"displayName\":\"CalmOtter42\",\"minutesSaved\":60,\"rank\":2,\"inTop\":true},\"extra\":1}";

// The harness keeps sharing off; these tests are about the upload.
Settings sharingOn()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.shareAnalytics = true;
    return settings;
}

} // namespace

class TestCommunityClients : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_server;

    // Reads the current server, so it is valid only once init() has made one.
    QUrl base() const { return m_server->url(QStringLiteral("/")); }

private slots:
    void init()
    {
        // Qt Test calls init() before each test function and each data row, so every row begins
        // with an empty request list and no handler from the row before.
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
    }

    // ---- addresses

    void baseAddressComesFromTheEnvironmentThenTheDefaultsThenTheBuiltIn()
    {
        TemporaryHome home;
        const QByteArray saved = qgetenv("VANTELO_SERVICE_URL");
        qputenv("VANTELO_SERVICE_URL", "http://127.0.0.1:4242/mirror");
        // The loopback http address is accepted from the environment, and a closing slash is added
        // so that endpoint paths go below /mirror.
        QCOMPARE(CommunityService::baseURL(), QUrl(QStringLiteral("http://127.0.0.1:4242/mirror/")));
        qunsetenv("VANTELO_SERVICE_URL");
        QCOMPARE(CommunityService::baseURL(), CommunityService::defaultBaseURL());
        QCOMPARE(CommunityService::defaultBaseURL().scheme(), QStringLiteral("https"));
        {
            // The inner block matters: QSettings writes its changes out when it is destroyed, so
            // the file is complete before baseURL() is asked.
            QSettings defaults(DefaultsFile().filePath(), QSettings::IniFormat);
            defaults.setValue(QStringLiteral("CommunityServiceURL"), QStringLiteral("http://plain.example/"));
        }
        QCOMPARE(CommunityService::baseURL(), CommunityService::defaultBaseURL()); // never plain http
        {
            QSettings defaults(DefaultsFile().filePath(), QSettings::IniFormat);
            defaults.setValue(QStringLiteral("CommunityServiceURL"), QStringLiteral("https://mirror.example/svc"));
        }
        // An https address in the defaults file does replace the built-in one, and gets the
        // closing slash too.
        QCOMPARE(CommunityService::baseURL(), QUrl(QStringLiteral("https://mirror.example/svc/")));
        qputenv("VANTELO_SERVICE_URL", saved);
    }

    void endpointsEncodeTheDeviceId()
    {
        const QUrl root(QStringLiteral("https://vantelo.app/"));
        // Each reserved character in the id has to be escaped, or the service would read another
        // query: a bare & would begin a second item and a bare + may be read as a space. The é
        // goes out as its two UTF-8 bytes, C3 A9.
        QCOMPARE(CommunityService::endpointURL(root, QStringLiteral("api/leaderboard"), QStringLiteral("A B&C+=/é"))
                     ->toString(QUrl::FullyEncoded),
                 QStringLiteral("https://vantelo.app/api/leaderboard?deviceId=A%20B%26C%2B%3D%2F%C3%A9"));
        // A base without a closing slash keeps its last part, and a call without an id adds no
        // query.
        QCOMPARE(
            CommunityService::endpointURL(QUrl(QStringLiteral("https://vantelo.app/base")), QStringLiteral("api/x"))
                ->toString(),
            QStringLiteral("https://vantelo.app/base/api/x"));
        // A mailto address has no place for a path, so there is no endpoint and the optional stays
        // empty.
        QVERIFY(!CommunityService::endpointURL(QUrl(QStringLiteral("mailto:x@y")), QStringLiteral("api/x")));
        ReferralClient referrals(root);
        QCOMPARE(referrals.endpointURL(QStringLiteral("api/referrals/link"), QStringLiteral("ID"))->toString(),
                 QStringLiteral("https://vantelo.app/api/referrals/link?deviceId=ID"));
    }

    // ---- the upload

    void minutesSavedRoundsHalvesAway_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("minutes");
        // The rows fit 40 words a minute: 20 words are 0.5 and round up to 1, 59 are 1.475 and
        // give 1, 60 are 1.5 and give 2.
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("half") << qint64(20) << qint64(1);
        QTest::newRow("below 1.5") << qint64(59) << qint64(1);
        QTest::newRow("1.5") << qint64(60) << qint64(2);
    }
    void minutesSavedRoundsHalvesAway()
    {
        QFETCH(qint64, words);
        QFETCH(qint64, minutes);
        QCOMPARE(UsageReport::minutesSaved(words), minutes);
    }

    void uploadSendsTheUsageReport()
    {
        CommunityRig h(sharingOn());
        Settings settings = h.settings.settings();
        // The 400 milliseconds are there to be dropped: the upload is expected to say 14:05:09Z.
        settings.firstUseDate = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 400), Qt::UTC);
        settings.storedBackend = Backend::none;
        settings.onDeviceRewrite = true;
        h.settings.setSettings(settings);
        // One counter is zero on purpose; it must be missing from the uploaded events.
        h.counters.setCounts({{QStringLiteral("pane.home"), 0}, {QStringLiteral("action.dictation_completed"), 4}});
        h.snippets.add(QStringLiteral("sig"), QStringLiteral("Best, Ann"));
        h.dictionary.add(QStringLiteral("Vantelo"), {});
        h.dictionary.add(QStringLiteral("Kubernetes"), {});
        // Saved before the upload because the report picks the referral up from the data folder.
        // The outer parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        QVERIFY((ReferralAttribution{QStringLiteral("abc123"), QStringLiteral("SiG:x")}.save(h.dataFolder())));

        // Answers 201, so success is not tied to status 200.
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json("{}", 201); });
        AnalyticsClient client(h.clock, base());
        QSignalSpy errors(&client, &AnalyticsClient::syncErrorChanged);
        QVERIFY(run(client.ingest(h.usageSources())));
        QCOMPARE(client.lastSyncedAt(), std::optional<QDateTime>(h.clock.now()));
        // A success with no earlier error changes nothing about the error, so no signal is due.
        QCOMPARE(errors.count(), 0);

        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequest &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/analytics/ingest"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QVERIFY(request.header("authorization").isEmpty());
        QVERIFY(!request.body.contains(' ')); // compact
        const QJsonObject body = bodyOf(request);
        const AnalyticsIdentity identity = h.identity.identity();
        QCOMPARE(body.value("deviceId").toString(), identity.deviceId);
        QCOMPARE(body.value("displayName").toString(), identity.displayName);
        // Zero although the counters hold four completed dictations: words, minutes and streak are
        // not worked out from the counters.
        QCOMPARE(body.value("wordsTotal").toInteger(), 0);
        QCOMPARE(body.value("minutesSaved").toInteger(), 0);
        QCOMPARE(body.value("streakDays").toInteger(), 0);
        QVERIFY(!body.value("appVersion").toString().isEmpty());
        QCOMPARE(body.value("firstUseDate").toString(), QStringLiteral("2025-03-07T14:05:09Z"));
        QCOMPARE(body.value("referredBy").toString(), QStringLiteral("abc123"));
        QCOMPARE(body.value("referredBySig").toString(), QStringLiteral("SiG:x"));
        const QJsonObject features = body.value("featureUsage").toObject();
        // A stored on-device choice cleans nothing where no on-device model exists.
        QCOMPARE(features.value("cleanupEnabled"), QJsonValue(false));
        QCOMPARE(features.value("snippetsCount").toInteger(), 1);
        QCOMPARE(features.value("dictionaryCount").toInteger(), 2);
        QCOMPARE(features.value("hasKnowMeProfile"), QJsonValue(false));
        // The parentheses around the expected object are for the macro, which would split at the
        // comma inside the braces.
        QCOMPARE(body.value("events").toObject(), (QJsonObject{{"action.dictation_completed", 4}}));
        // Eleven keys with featureUsage and events counted as one each. A key added to the report
        // fails here until it is counted, which keeps the set of uploaded data deliberate.
        QCOMPARE(body.size(), 11);
    }

    // Cleanup counts as on only where the chosen provider can clean up here.
    void cleanupCountsAsOnOnlyWhereItCanRun_data()
    {
        QTest::addColumn<QString>("storedBackend");
        QTest::addColumn<bool>("onDeviceRewrite");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("off") << "none" << false << false;
        QTest::newRow("on-device, no model here") << "none" << true << false;
        QTest::newRow("Ollama") << "ollama" << false << true;
        QTest::newRow("OpenAI") << "openai" << false << true;
    }
    void cleanupCountsAsOnOnlyWhereItCanRun()
    {
        QFETCH(QString, storedBackend);
        QFETCH(bool, onDeviceRewrite);
        QFETCH(bool, enabled);
        ControllerHarness h(sharingOn());
        Settings settings = h->settings();
        // The optional is dereferenced unchecked, so each row must name a raw value that Backend
        // knows.
        settings.storedBackend = *fromRaw<Backend>(storedBackend);
        settings.onDeviceRewrite = onDeviceRewrite;
        h->setSettings(settings);
        // Collects the report directly; no request is made in these rows.
        QCOMPARE(UsageReport::collect(h.assembly().usageSources(), h.dataFolder()).cleanupEnabled, enabled);
    }

    void uploadWithoutDateOrReferralLeavesThoseKeysOut()
    {
        CommunityRig h(sharingOn());
        Settings settings = h.settings.settings();
        settings.storedBackend = Backend::none;
        settings.onDeviceRewrite = false;
        h.settings.setSettings(settings);
        // A damaged attribution file is passed over without a word.
        QFile damaged(h.dataFolder() + QStringLiteral("/referral_attribution.json"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The signature is missing, which makes the whole attribution unusable: the code abc must
        // not be sent on its own.
        damaged.write(R"({"referredBy":"abc"})");
        // Closing writes the buffered bytes out before the upload looks for the file.
        damaged.close();
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json("{}"); });
        AnalyticsClient client(h.clock, base());
        QVERIFY(run(client.ingest(h.usageSources())));
        const QJsonObject body = bodyOf(m_server->requests().first());
        // Unknown values are left out as keys, not sent as null or as empty text.
        QVERIFY(!body.contains("firstUseDate"));
        QVERIFY(!body.contains("referredBy"));
        QVERIFY(!body.contains("referredBySig"));
        QCOMPARE(body.value("featureUsage").toObject().value("cleanupEnabled"), QJsonValue(false));
        // The events key stays even when nothing was counted, as an empty object.
        QCOMPARE(body.value("events").toObject(), QJsonObject());
    }

    void uploadWhileSharingIsOffSendsNothing()
    {
        CommunityRig h(sharingOn());
        Settings settings = h.settings.settings();
        settings.shareAnalytics = false;
        h.settings.setSettings(settings);
        AnalyticsClient client(h.clock, base());
        QSignalSpy errors(&client, &AnalyticsClient::syncErrorChanged);
        QVERIFY(!run(client.ingest(h.usageSources())));
        // Even with true as its second argument the sync must respect the switch. It gives no
        // result to wait for, so settle() lets the event loop run before the requests are counted.
        client.syncIfDue(h.usageSources(), true);
        ControllerHarness::settle();
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(errors.count(), 0);
        // Sharing turned off is not a failure: ingest() returns false, yet no error is set.
        QVERIFY(!client.syncError());
    }

    void failedUploadsSetTheSyncError_data()
    {
        // The number picks the branch in the handler below. Row 4 takes the default branch, and
        // row 5 never reaches the handler because the client gets another address.
        QTest::addColumn<int>("kind");
        QTest::newRow("301 elsewhere") << 0;
        QTest::newRow("400") << 1;
        QTest::newRow("500") << 2;
        QTest::newRow("connection dropped") << 3;
        QTest::newRow("silent peer") << 4;
        QTest::newRow("refused port") << 5;
    }
    void failedUploadsSetTheSyncError()
    {
        QFETCH(int, kind);
        CommunityRig h(sharingOn());
        LocalHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setHandler([](const HttpRequest &) { return HttpResponse::json("{}"); });
        m_server->setHandler([&](const HttpRequest &) {
            switch (kind) {
            case 0:
                // Status 307 keeps the method and the body, so if the client followed it, the
                // usage report itself would arrive at the second server.
                return HttpResponse::redirect(elsewhere.url(QStringLiteral("/api/analytics/ingest")), 307);
            case 1:
                return HttpResponse::json("{}", 400);
            case 2:
                return HttpResponse::text("down", 500);
            case 3: {
                // The connection closes after 2 of the 11 body bytes. A good status line is not
                // enough: an answer cut short counts as failed.
                HttpResponse r = HttpResponse::json("{\"ok\":true}");
                r.closeAfterBodyBytes = 2;
                return r;
            }
            default: {
                HttpResponse r;
                // Nothing comes back in this row, so the client's own time limit is the one thing
                // that ends the upload.
                r.neverAnswer = true;
                return r;
            }
            }
        });
        QUrl url = base();
        if (kind == 5) {
            // Listening first gets a port number from the system; once the server is destroyed at
            // the end of the block, connecting there is refused.
            LocalHttpServer closed;
            QVERIFY(closed.listen());
            url = closed.url(QStringLiteral("/"));
        } // `closed` is gone: its port refuses
        AnalyticsClient client(h.clock, url);
        // Short limits keep the silent row quick. The bound of 4 seconds below is loose, leaving
        // room for a slow machine while still catching a client that ignores them.
        client.setTimeouts(300ms, 300ms);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!run(client.ingest(h.usageSources())));
        QVERIFY(timer.elapsed() < 4000);
        QCOMPARE(client.syncError(), std::optional<QString>(AnalyticsClient::syncErrorText));
        // A failed upload leaves no sync time behind, so it cannot hold back the next attempt.
        QVERIFY(!client.lastSyncedAt());
        QCOMPARE(elsewhere.requests().size(), 0); // the redirect to another host was not followed
    }

    void redirectOnTheSameServiceIsFollowed()
    {
        // Counterpart to the redirect in the failed uploads: here the target is on the same
        // server, and the client has to follow it and decode the second answer.
        m_server->setHandler([&](const HttpRequest &request) {
            if (request.path() == QStringLiteral("/api/leaderboard"))
                return HttpResponse::redirect(m_server->url(QStringLiteral("/v2/leaderboard?deviceId=D")), 302);
            return HttpResponse::json(leaderboardJson);
        });
        FakeClock clock;
        AnalyticsClient client(clock, base());
        run(client.loadLeaderboard(QStringLiteral("D")));
        QVERIFY(client.leaderboard());
        // (Qt may repeat an idempotent request on a reused connection, so count at least two.)
        QVERIFY(m_server->requests().size() >= 2);
        QCOMPARE(m_server->requests().last().path(), QStringLiteral("/v2/leaderboard"));
    }

    void successClearsAnEarlierSyncError()
    {
        CommunityRig h(sharingOn());
        // The handler reads this variable for each request, so assigning to it later changes the
        // next answer.
        int status = 503;
        m_server->setHandler([&](const HttpRequest &) { return HttpResponse::json("{}", status); });
        AnalyticsClient client(h.clock, base());
        QVERIFY(!run(client.ingest(h.usageSources())));
        QVERIFY(client.syncError());
        status = 200;
        QVERIFY(run(client.ingest(h.usageSources())));
        QVERIFY(!client.syncError());
    }

    // ---- the sync after committed takes

    void committedTakesUploadAtMostEveryThreeMinutes()
    {
        const QByteArray saved = qgetenv("VANTELO_SERVICE_URL");
        // Has to be set before the harness is built, because its client takes the address from the
        // environment; the check on baseURL() below confirms that it did.
        qputenv("VANTELO_SERVICE_URL", base().toString().toUtf8());
        int status = 500;
        m_server->setHandler([&](const HttpRequest &) { return HttpResponse::json("{}", status); });
        {
            ControllerHarness h(sharingOn());
            QCOMPARE(h.analyticsClient().baseURL(), base());
            QVERIFY(h->startListening());
            h.dictate(1.0);
            QTRY_COMPARE(m_server->requests().size(), 1);
            const QJsonObject body = bodyOf(m_server->requests().first());
            QCOMPARE(body.value("wordsTotal").toInteger(), 2); // "hello world"
            QCOMPARE(body.value("events").toObject().value("action.dictation_completed").toInteger(), 1);
            // Waits until the failure has been handled. Changing the status sooner could let the
            // next take meet an upload that is still running.
            QTRY_VERIFY(h.analyticsClient().syncError().has_value());

            // A failed upload does not count: the next take retries at once.
            status = 200;
            h.dictate(1.0);
            QTRY_COMPARE(m_server->requests().size(), 2);
            QTRY_VERIFY(h.analyticsClient().lastSyncedAt().has_value());
            // The reference point for the clock steps below, which are given in seconds after this
            // successful sync.
            const QDateTime synced = *h.analyticsClient().lastSyncedAt();

            // (A take moves the clock by its length, so the commit comes a second or two later.)
            h.clock.setNow(synced.addSecs(175));
            h.dictate(1.0);
            // A request that must not happen cannot be waited for, so this gives a wrongly started
            // upload time to reach the server before the count.
            QTest::qWait(100);
            QCOMPARE(m_server->requests().size(), 2);

            // Now the commit falls just past 180 seconds, and the third upload is due.
            h.clock.setNow(synced.addSecs(180));
            h.dictate(1.0);
            QTRY_COMPARE(m_server->requests().size(), 3);

            // A last sync in the future (the clock went back) counts as recent.
            QTRY_VERIFY(h.analyticsClient().lastSyncedAt() > synced);
            // An hour before the first sync, so the time since the last one is negative; the take
            // must not upload.
            h.clock.setNow(synced.addSecs(-3600));
            h.dictate(1.0);
            QTest::qWait(100);
            QCOMPARE(m_server->requests().size(), 3);

            // The sharing switch stops the sync.
            Settings settings = h->settings();
            settings.shareAnalytics = false;
            h->setSettings(settings);
            // Far beyond three minutes, so the switch alone can explain why no fourth request
            // comes.
            h.clock.setNow(synced.addSecs(3600));
            h.dictate(1.0);
            QTest::qWait(100);
            QCOMPARE(m_server->requests().size(), 3);
        }
        qputenv("VANTELO_SERVICE_URL", saved);
    }

    // ---- survey answers

    void surveyAnswers_data()
    {
        QTest::addColumn<bool>("sharing");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("sent"); // "-" for no key
        QTest::newRow("plain") << true << "Great app"
                               << "Great app";
        QTest::newRow("trimmed") << true << "  \n Needs dark mode \n"
                                 << "Needs dark mode";
        // A comment of blanks alone is left out as a key, not sent as empty text.
        QTest::newRow("blank") << true << " \n  \t"
                               << "-";
        QTest::newRow("sharing off") << false << ""
                                     << "-";
        // The leading space shows the order of steps: trimming first leaves 1200 letters to cut to
        // 1000. Cutting first would keep the space and 999 letters.
        QTest::newRow("long") << true << (QStringLiteral(" ") + QString(1200, QLatin1Char('x')))
                              << QString(1000, QLatin1Char('x'));
        // Each thumb with its skin tone is two code points and four UTF-16 units but counts as one
        // character, so 1000 of them, 4000 units, are sent.
        QTest::newRow("emoji count as one") << true << QString(QStringLiteral("👍🏽")).repeated(1001)
                                            << QString(QStringLiteral("👍🏽")).repeated(1000);
    }
    void surveyAnswers()
    {
        QFETCH(bool, sharing);
        QFETCH(QString, comment);
        QFETCH(QString, sent);
        CommunityRig h(sharingOn());
        Settings settings = h.settings.settings();
        settings.shareAnalytics = sharing;
        h.settings.setSettings(settings);
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json("{}", 204); });
        AnalyticsClient client(h.clock, base());
        const QUuid id = QUuid::createUuid();
        // The answer is sent in every row, also with sharing off; the switch decides only whether
        // the device id goes with it.
        QVERIFY(run(client.submitCsat(id, 4, comment, h.usageSources())));
        const HttpRequest &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/analytics/csat"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        const QJsonObject body = bodyOf(request);
        // The id is sent without braces and in upper case, the same form as a generated device id.
        QCOMPARE(body.value("responseId").toString(), id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(body.value("rating").toInt(), 4);
        QVERIFY(body.contains("appVersion"));
        QCOMPARE(body.contains("comment"), sent != QLatin1String("-"));
        if (sent != QLatin1String("-"))
            QCOMPARE(body.value("comment").toString(), sent);
        QCOMPARE(body.contains("deviceId"), sharing);
        if (sharing)
            QCOMPARE(body.value("deviceId").toString(), h.identity.identity().deviceId);
    }

    void refusedSurveyAnswerIsFalse()
    {
        CommunityRig h(sharingOn());
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json("{}", 422); });
        AnalyticsClient client(h.clock, base());
        QSignalSpy anything(&client, &AnalyticsClient::syncErrorChanged);
        QVERIFY(!run(client.submitCsat(QUuid::createUuid(), 2, QString(), h.usageSources())));
        // A refused answer is told by the return value alone and must not appear as a sync error.
        QCOMPARE(anything.count(), 0);
    }

    // ---- the leaderboard

    void leaderboardLoads()
    {
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json(leaderboardJson); });
        FakeClock clock;
        AnalyticsClient client(clock, base());
        // Two signals are expected for one load: one when it starts and one when it ends.
        QSignalSpy loading(&client, &AnalyticsClient::isLoadingLeaderboardChanged);
        run(client.loadLeaderboard(QStringLiteral("ABC-1")));
        const HttpRequest &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path(), QStringLiteral("/api/leaderboard"));
        QCOMPARE(queryItem(request, QStringLiteral("deviceId")), QStringLiteral("ABC-1"));
        // A GET without a body must not announce a content type.
        QVERIFY(request.header("content-type").isEmpty());
        QVERIFY(request.body.isEmpty());
        QCOMPARE(loading.count(), 2);
        QVERIFY(!client.isLoadingLeaderboard());
        QVERIFY(!client.leaderboardError());
        QVERIFY(client.leaderboard());
        QCOMPARE(client.leaderboard()->top.size(), 2);
        QCOMPARE(client.leaderboard()->top[0], (LeaderboardRow{QStringLiteral("QuietFalcon4821"), 120, 1}));
        // The row's identity joins rank and name, here 2 and CalmOtter42.
        QCOMPARE(client.leaderboard()->top[1].identity(), QStringLiteral("2-CalmOtter42"));
        QCOMPARE(client.leaderboard()->you, std::optional<YouRow>(YouRow{QStringLiteral("CalmOtter42"), 60, 2, true}));
    }

    void leaderboardAnswersDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("hasYou");
        // The key "you" may be missing or null, and both mean no row for this device. If it is
        // present it must be complete, as a later row shows.
        QTest::newRow("no you") << QByteArray(R"({"top":[]})") << true << false;
        QTest::newRow("you null") << QByteArray(R"({"top":[],"you":null})") << true << false;
        // One incomplete row makes the whole answer undecodable; the good rows are not shown
        // without it.
        QTest::newRow("row without rank")
            << QByteArray(R"({"top":[{"displayName":"A","minutesSaved":1}]})") << false << false;
        // Minutes must be whole numbers: 1.5 is refused, not rounded or cut to 1.
        QTest::newRow("fractional minutes")
            << QByteArray(R"({"top":[{"displayName":"A","minutesSaved":1.5,"rank":1}]})") << false << false;
        QTest::newRow("you without inTop")
            << QByteArray(R"({"top":[],"you":{"displayName":"A","minutesSaved":1,"rank":9}})") << false << false;
        QTest::newRow("top missing") << QByteArray(R"({"you":null})") << false << false;
        QTest::newRow("not json") << QByteArray("<html>") << false << false;
        QTest::newRow("array") << QByteArray("[]") << false << false;
    }
    void leaderboardAnswersDecode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(bool, hasYou);
        const auto decoded = LeaderboardResponse::decode(json);
        QCOMPARE(decoded.has_value(), decodes);
        if (decoded)
            QCOMPARE(decoded->you.has_value(), hasYou);
    }

    void failedLeaderboardKeepsTheLastOne_data()
    {
        // Status 0 is no HTTP status; the handler takes it as the sign never to answer.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray("{}");
        QTest::newRow("404") << 404 << QByteArray("{}");
        QTest::newRow("undecodable") << 200 << QByteArray(R"({"top":[{"displayName":"A","minutesSaved":1}]})");
        QTest::newRow("silent") << 0 << QByteArray();
    }
    void failedLeaderboardKeepsTheLastOne()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        bool first = true;
        m_server->setHandler([&](const HttpRequest &) {
            // std::exchange gives true once and then false, so the first request gets a good
            // leaderboard and later ones get the row's answer.
            if (std::exchange(first, false))
                return HttpResponse::json(leaderboardJson);
            HttpResponse r = HttpResponse::json(body, status);
            r.neverAnswer = status == 0;
            return r;
        });
        FakeClock clock;
        AnalyticsClient client(clock, base());
        client.setTimeouts(300ms, 300ms);
        run(client.loadLeaderboard(QStringLiteral("D")));
        const auto previous = client.leaderboard();
        // Needed before the second load: two empty values would make the compare below pass
        // without proving anything.
        QVERIFY(previous);
        run(client.loadLeaderboard(QStringLiteral("D")));
        QCOMPARE(client.leaderboardError(), std::optional<QString>(AnalyticsClient::leaderboardErrorText));
        QCOMPARE(client.leaderboard(), previous);
        QVERIFY(!client.isLoadingLeaderboard());
    }

    void leaderboardWithoutAnAddress()
    {
        FakeClock clock;
        // With an ftp address no request can be made, so the client reports an error text of its
        // own for addresses and is not left loading.
        AnalyticsClient client(clock, QUrl(QStringLiteral("ftp://example.org/")));
        run(client.loadLeaderboard(QStringLiteral("D")));
        QCOMPARE(client.leaderboardError(), std::optional<QString>(AnalyticsClient::leaderboardAddressErrorText));
        QVERIFY(!client.isLoadingLeaderboard());
    }

    // ---- deletion

    void deletionEmptiesCountersOnlyWhenTheServiceAgreed_data()
    {
        QTest::addColumn<int>("status"); // 0: nobody listens
        QTest::addColumn<bool>("deleted");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("offline") << 0 << false;
    }
    void deletionEmptiesCountersOnlyWhenTheServiceAgreed()
    {
        QFETCH(int, status);
        QFETCH(bool, deleted);
        TemporaryHome home;
        UsageCounters counters(home.dataFolder());
        // Gives the deletion something to lose, so that emptied and kept counters can be told
        // apart.
        counters.increment(UsageEvent::feedbackSent);
        m_server->setHandler([&](const HttpRequest &request) {
            // The leaderboard is loaded with GET and must succeed in each row that has a status;
            // the row's status is meant for the DELETE.
            if (request.method == "GET")
                return HttpResponse::json(leaderboardJson);
            return HttpResponse::json("{}", status);
        });
        QUrl url = base();
        if (status == 0) {
            LocalHttpServer closed;
            QVERIFY(closed.listen());
            url = closed.url(QStringLiteral("/"));
        }
        FakeClock clock;
        AnalyticsClient client(clock, url);
        // A loaded leaderboard is needed to see whether the deletion drops it. The offline row has
        // no server to load one from.
        if (status != 0) {
            run(client.loadLeaderboard(QStringLiteral("ID")));
            QVERIFY(client.leaderboard());
        }
        QSignalSpy busy(&client, &AnalyticsClient::isDeletingRemoteDataChanged);
        // The space in the id checks that the query is escaped on this path as well.
        const RemoteDataDeletion outcome = run(client.deleteRemoteData(QStringLiteral("ID 1"), counters));
        QCOMPARE(outcome.deleted, deleted);
        QCOMPARE(outcome.message, deleted ? AnalyticsClient::deletedText : AnalyticsClient::deleteFailedText);
        QCOMPARE(client.lastDeletion()->deleted, deleted);
        // Busy is signalled at the start and at the end, on failure too, so the flag cannot stay
        // set.
        QCOMPARE(busy.count(), 2);
        QVERIFY(!client.isDeletingRemoteData());
        if (status != 0) {
            const HttpRequest &request = m_server->requests().last();
            QCOMPARE(request.method, QByteArray("DELETE"));
            QCOMPARE(request.path(), QStringLiteral("/api/analytics/ingest"));
            QCOMPARE(queryItem(request, QStringLiteral("deviceId")), QStringLiteral("ID 1"));
            QVERIFY(request.body.isEmpty());
            QVERIFY(request.header("content-type").isEmpty());
        }
        const QByteArray file = fileContents(home.dataFolder() + QStringLiteral("/usage_counters.json"));
        if (deleted) {
            QVERIFY(counters.counts().isEmpty());
            // The file is emptied, not removed: an empty JSON object stays in its place.
            QCOMPARE(file, QByteArray("{}"));
            QVERIFY(!client.leaderboard());
        } else {
            // After a failure the service may still hold the data, so the local counts have to
            // survive both in memory and on disk.
            QCOMPARE(counters.counts().value(QStringLiteral("action.feedback_sent")), 1);
            QVERIFY(file.contains("action.feedback_sent"));
            // A failed deletion keeps the leaderboard that was loaded; in the offline row there
            // was none.
            QCOMPARE(client.leaderboard().has_value(), status != 0);
        }
        // The outcome is reported by the returned value and lastDeletion(), never as a sync error.
        QVERIFY(!client.syncError());
    }

    // ---- referrals

    void referralLinkAndStatsLoad()
    {
        m_server->setHandler([](const HttpRequest &request) {
            if (request.path() == QStringLiteral("/api/referrals/link"))
                return HttpResponse::json(
                    "{\"code\":\"abc123\",\"sig\":\"s1\",\"url\":\"https://vantelo.app/r/abc123\",\"more\":1}");
            return HttpResponse::json(R"({"clicks":12,"installs":1})");
        });
        ReferralClient client(base());
        QSignalSpy loading(&client, &ReferralClient::isLoadingLinkChanged);
        run(client.loadLink(QStringLiteral("DEV")));
        // One load gives two signals, loading on and loading off. The unknown key in the answer is
        // ignored.
        QCOMPARE(loading.count(), 2);
        QCOMPARE(client.link(),
                 std::optional<ReferralLink>(ReferralLink{QStringLiteral("abc123"), QStringLiteral("s1"),
                                                          QUrl(QStringLiteral("https://vantelo.app/r/abc123"))}));
        QVERIFY(!client.linkError());
        run(client.loadStats(QStringLiteral("DEV")));
        QCOMPARE(client.stats(), std::optional<ReferralStats>(ReferralStats{12, 1}));
        QVERIFY(!client.isLoadingStats());
        // Exactly one request for each load: loading the link does not fetch the stats as well.
        QCOMPARE(m_server->requests().size(), 2);
        for (const HttpRequest &request : m_server->requests()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(queryItem(request, QStringLiteral("deviceId")), QStringLiteral("DEV"));
            QVERIFY(request.body.isEmpty());
        }
    }

    void referralFailuresKeepTheOldValues_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Valid JSON with all the keys, but the address has a space in its host and a broken
        // percent escape, so the link as a whole is refused.
        QTest::newRow("bad url") << 200
                                 << QByteArray("{\"code\":\"a\",\"sig\":\"b\",\"url\":\"http://exa mple.org/%zz\"}");
        // Here the signature is missing; a code and an address alone do not make a link.
        QTest::newRow("missing key") << 200 << QByteArray("{\"code\":\"a\",\"url\":\"https://x.org\"}");
        QTest::newRow("server error") << 502 << QByteArray("{}");
        QTest::newRow("silent") << 0 << QByteArray();
    }
    void referralFailuresKeepTheOldValues()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        bool first = true;
        m_server->setHandler([&](const HttpRequest &request) {
            // The first load has to succeed so that there is an old link to keep.
            if (std::exchange(first, false) || request.path().endsWith(QStringLiteral("stats-ok")))
                return HttpResponse::json("{\"code\":\"abc\",\"sig\":\"s\",\"url\":\"https://vantelo.app/r/abc\"}");
            HttpResponse r = HttpResponse::json(body, status);
            r.neverAnswer = status == 0;
            return r;
        });
        ReferralClient client(base());
        client.setTimeout(300ms);
        run(client.loadLink(QStringLiteral("D")));
        const auto link = client.link();
        // Makes sure there is a link, since comparing two empty values below would prove nothing.
        QVERIFY(link);
        run(client.loadLink(QStringLiteral("D")));
        QCOMPARE(client.link(), link);
        QCOMPARE(client.linkError(), std::optional<QString>(ReferralClient::linkErrorText));
        QVERIFY(!client.isLoadingLink());
        run(client.loadStats(QStringLiteral("D")));
        QCOMPARE(client.statsError(), std::optional<QString>(ReferralClient::statsErrorText));
        // No stats were loaded before the failure, so there is no old value and the optional stays
        // empty.
        QVERIFY(!client.stats());
    }

    void referralErrorTextStaysWhileRetrying()
    {
        int status = 500;
        m_server->setHandler([&](const HttpRequest &) {
            return HttpResponse::json("{\"code\":\"abc\",\"sig\":\"s\",\"url\":\"https://vantelo.app/r/abc\"}", status);
        });
        ReferralClient client(base());
        run(client.loadLink(QStringLiteral("D")));
        QVERIFY(client.linkError());
        status = 200;
        // The task runs up to its first wait as soon as it is called, so the loading flag can be
        // checked before the task is driven to its end.
        auto retry = client.loadLink(QStringLiteral("D"));
        QVERIFY(client.isLoadingLink());
        QVERIFY(client.linkError()); // not cleared until the answer arrives
        run(std::move(retry));
        QVERIFY(!client.linkError());
        QVERIFY(client.link());
    }

    void referralAddressErrors()
    {
        // A file address gives no endpoint. Link and stats each set their own error text, and
        // neither is left loading.
        ReferralClient client(QUrl(QStringLiteral("file:///tmp/")));
        run(client.loadLink(QStringLiteral("D")));
        run(client.loadStats(QStringLiteral("D")));
        QCOMPARE(client.linkError(), std::optional<QString>(ReferralClient::linkAddressErrorText));
        QCOMPARE(client.statsError(), std::optional<QString>(ReferralClient::statsAddressErrorText));
        QVERIFY(!client.isLoadingLink() && !client.isLoadingStats());
    }

    void clientGoneWhileARequestRuns()
    {
        m_server->setHandler([](const HttpRequest &) {
            HttpResponse r;
            r.neverAnswer = true;
            return r;
        });
        FakeClock clock;
        auto client = std::make_unique<AnalyticsClient>(clock, base());
        auto load = client->loadLeaderboard(QStringLiteral("D"));
        // The request must have reached the server before the client is destroyed; otherwise the
        // test would not cover a request in flight.
        QTRY_COMPARE(m_server->requests().size(), 1);
        client.reset();
        run(std::move(load)); // ends without touching the destroyed client
    }
};

// Needs no display: a plain QCoreApplication supplies the event loop that the server and the
// clients run on.
QTEST_GUILESS_MAIN(TestCommunityClients)
#include "test_community_clients.moc"
