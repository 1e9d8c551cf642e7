/*
 * Exercises the survey card, the feedback mail and usage snapshot, and the confetti arithmetic.
 * Survey tests that send an answer follow one path: the web-service address is pointed at a local
 * server, a rig supplies settings, counters and a hand-driven clock, and the survey's `submit()`
 * task runs against them. The server's reply status is shared state that a test can change between
 * requests. Waiting for a stage runs real event-loop time, while the thanks pause moves with the
 * rig's clock, so a test reaches the thanks stage before it advances that clock. Feedback and
 * confetti checks mostly compare results for fixed inputs with expected text or numbers.
 */
#include "community/analytics_client.h"
#include "community/confetti.h"
#include "community/csat_survey.h"
#include "community/feedback_composer.h"
#include "core/notification_hub.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"
#include "support/community_rig.h"
#include "support/controller_harness.h"
#include "support/local_http_server.h"
#include "support/task_probe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

// Points the controller's web-service clients at a local server while it lives.
class ServiceAt {
public:
    // The old value is read in the initializer list, before the body overwrites the variable. The
    // variable belongs to the whole process, so two of these with different addresses can't serve
    // different clients at once.
    explicit ServiceAt(const QUrl &url)
        : m_saved(qgetenv("VANTELO_SERVICE_URL"))
    {
        qputenv("VANTELO_SERVICE_URL", url.toString().toUtf8());
    }
    // Tests declare this object before the rig and the survey. Locals are destroyed in reverse
    // order, so the address stays in force until both of those are gone.
    ~ServiceAt() { qputenv("VANTELO_SERVICE_URL", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

// Qt Test runs each private slot as a test, except `init()` and the `_data` slots; a `_data` slot
// supplies the rows for the test whose name it extends.
class TestCommunityModels : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_server;
    // Status of the default handler's next reply. The handler reads it when a request arrives, so
    // a change takes effect without installing a new handler.
    int m_status = 200;

private slots:
    // Qt Test calls this before each test function and again before each data row. A new server
    // means `requests()` starts empty, which the tests that count requests or read the first one
    // depend on.
    void init()
    {
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        m_status = 200;
        // Capturing `this` rather than the status value is what lets a test answer 500 first and
        // 200 on the retry.
        m_server->setHandler([this](const HttpRequest &) { return HttpResponse::json("{}", m_status); });
    }

    // ---- the survey

    void ratingMovesToTheCommentStage()
    {
        CommunityRig h;
        CsatSurvey survey(h.access(), [] {});
        QCOMPARE(survey.stage(), CsatSurvey::Stage::rating);
        QVERIFY(!survey.canSend());
        QVERIFY(survey.ratingLabel().isEmpty());
        survey.selectRating(3);
        QCOMPARE(survey.stage(), CsatSurvey::Stage::comment);
        QCOMPARE(survey.placeholder(), QStringLiteral("What would make it better?"));
        QCOMPARE(survey.ratingLabel(), QStringLiteral("It\u2019s fine"));
        QVERIFY(survey.canSend());
        // A second choice keeps the comment stage but replaces both the label and the placeholder,
        // so the texts follow the current rating rather than the first one picked.
        survey.selectRating(4);
        QCOMPARE(survey.stage(), CsatSurvey::Stage::comment);
        QCOMPARE(survey.placeholder(), QStringLiteral("Anything you\u2019d like us to know?"));
        QCOMPARE(survey.ratingLabel(), QStringLiteral("Pretty good"));
        QCOMPARE(survey.closeLabel(), QStringLiteral("Not now"));
        QCOMPARE(CsatSurvey::starAccessibleName(1), QStringLiteral("1 star"));
        QCOMPARE(CsatSurvey::starAccessibleName(3), QStringLiteral("3 stars"));
    }

    // Two values are kept apart here: the stars drawn follow the pointer, while the label follows
    // the chosen rating. With rating 4, hovering star 2 draws 2 stars under "Pretty good", and
    // leaving the hovered star brings back 4.
    void hoverShowsWithoutChangingTheRating()
    {
        CommunityRig h;
        CsatSurvey survey(h.access(), [] {});
        survey.selectRating(4);
        survey.pointerEntered(2);
        QCOMPARE(survey.shownStars(), 2);
        QCOMPARE(survey.ratingLabel(), QStringLiteral("Pretty good"));
        survey.pointerEntered(3);
        survey.pointerLeft(2); // a late leave of another star changes nothing
        QCOMPARE(survey.shownStars(), 3);
        survey.pointerLeft(3);
        QCOMPARE(survey.shownStars(), 4);
    }

    void fourStarsPulseFiveStarsCelebrate_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void fourStarsPulseFiveStarsCelebrate()
    {
        QFETCH(bool, reduceMotion);
        CommunityRig h;
        CsatSurvey survey(h.access(), [] {});
        survey.setReduceMotion(reduceMotion);
        // The hub is one instance shared by the process, but a spy counts just the signals sent
        // after it is attached, so earlier tests don't add to this count.
        QSignalSpy celebrations(&NotificationHub::instance(), &NotificationHub::csatCelebrate);
        QSignalSpy focus(&survey, &CsatSurvey::focusCommentRequested);
        survey.selectRating(4);
        QCOMPARE(survey.pulse(), !reduceMotion);
        // The pulse ends by itself, so the test lets the event loop run until it does. In the
        // reduced-motion row it was never on and this passes at once.
        QTRY_VERIFY(!survey.pulse());
        QTRY_VERIFY(focus.count() >= 1);
        survey.selectRating(5);
        QVERIFY(!survey.pulse());
        // Choosing five stars again celebrates again. The ratings 4, 5, 5 give a total of 2, which
        // also shows that four stars send no celebration, and the count is the same with reduced
        // motion.
        survey.selectRating(5);
        QCOMPARE(celebrations.count(), 2);
    }

    void commentKeepsItsFirstThousandCharacters()
    {
        CommunityRig h;
        CsatSurvey survey(h.access(), [] {});
        // `setComment()` returns the text it kept, so a caller can put the shortened version back
        // into its input: 1200 characters go in and 1000 come back.
        QCOMPARE(survey.setComment(QString(1200, QLatin1Char('a'))), QString(1000, QLatin1Char('a')));
        QCOMPARE(survey.comment().size(), 1000);
    }

    void acceptedAnswerThanksAndClosesOnce()
    {
        ServiceAt service(m_server->url());
        CommunityRig h;
        int closes = 0;
        CsatSurvey survey(h.access(), [&] { ++closes; });
        survey.selectRating(5);
        survey.setComment(QStringLiteral("  lovely  "));
        // The task has to be held while the answer is under way. The sending stage is already set
        // when `submit()` returns, before any event loop has run.
        auto sending = survey.submit();
        QCOMPARE(survey.stage(), CsatSurvey::Stage::sending);
        survey.selectRating(2); // stars are disabled while sending
        QCOMPARE(survey.rating(), 5);
        QCOMPARE(h.count("csat_submit_attempted"), 1);
        QTRY_COMPARE(survey.stage(), CsatSurvey::Stage::thanks);
        QCOMPARE(survey.title(), QStringLiteral("Rating sent"));
        QCOMPARE(survey.closeLabel(), QStringLiteral("Close"));
        QCOMPARE(survey.thanksText(), QStringLiteral("Thank you \u2014 that made our day."));
        // Equality with the clock's current time works because the rig's clock moves only when the
        // test advances it. The next check loads the settings from the data folder to prove that
        // the time was saved and not just held in memory.
        QCOMPARE(h.settings.settings().csatSubmittedAt, std::optional<QDateTime>(h.clock.now()));
        QCOMPARE(Settings::load(h.dataFolder()).csatSubmittedAt, h.settings.settings().csatSubmittedAt);
        QCOMPARE(h.count("csat_submit_succeeded"), 1);
        QCOMPARE(h.count("action.csat_submitted"), 1);
        // The comment was entered with two spaces on either side; the request carries it trimmed.
        const QJsonObject body = QJsonDocument::fromJson(m_server->requests().first().body).object();
        QCOMPARE(body.value("rating").toInt(), 5);
        QCOMPARE(body.value("comment").toString(), QStringLiteral("lovely"));
        QCOMPARE(closes, 0);
        // The thanks pause lasts 2400 ms: at 2399 ms the card is still open, and one more
        // millisecond closes it.
        h.clock.advance(2399ms);
        QCOMPARE(closes, 0);
        h.clock.advance(1ms);
        QCOMPARE(closes, 1);
        QCOMPARE(h.settings.settings().csatNextPromptAt, std::optional<QDateTime>());
        runToEnd(std::move(sending));
        survey.dismiss(); // "Close" after the card closed itself: nothing more
        QCOMPARE(closes, 1);
        QCOMPARE(h.count("csat_prompt_dismissed"), 0);
    }

    // A failed attempt records no submission time and leaves the survey able to submit again with
    // the same response id, so both requests can be recognised as one answer.
    void failedAnswerOffersRetryWithTheSameResponse()
    {
        ServiceAt service(m_server->url());
        CommunityRig h;
        m_status = 500;
        CsatSurvey survey(h.access(), [] {});
        survey.selectRating(2);
        QCOMPARE(survey.thanksText(), QStringLiteral("Thank you. We read every one of these."));
        runToEnd(survey.submit());
        QCOMPARE(survey.stage(), CsatSurvey::Stage::failed);
        // `canSend()` is false in the failed stage, yet `submit()` still works there as the retry.
        // The two are not interchangeable as a test of whether a submission will start.
        QVERIFY(!survey.canSend());
        QCOMPARE(h.count("csat_submit_failed"), 1);
        QVERIFY(!h.settings.settings().csatSubmittedAt);
        m_status = 200;
        auto retry = survey.submit();
        QTRY_COMPARE(survey.stage(), CsatSurvey::Stage::thanks);
        // Three seconds exceeds the 2400 ms pause, so the retry task can finish. Reaching the
        // thanks stage first matters, because the pause has to be waiting on the clock before the
        // clock is moved.
        h.clock.advance(3s);
        runToEnd(std::move(retry));
        QCOMPARE(h.count("csat_submit_attempted"), 2);
        QCOMPARE(m_server->requests().size(), 2);
        const auto id = [&](int i) {
            return QJsonDocument::fromJson(m_server->requests().at(i).body).object().value("responseId").toString();
        };
        QCOMPARE(id(0), id(1));
        // The id is sent without braces and in upper case.
        QCOMPARE(id(0), survey.responseId().toString(QUuid::WithoutBraces).toUpper());
    }

    void submitNeedsARatingAndTheCommentStage()
    {
        ServiceAt service(m_server->url());
        CommunityRig h;
        CsatSurvey survey(h.access(), [] {});
        // With no rating chosen the task finishes without a request, a stage change or an attempt
        // count.
        runToEnd(survey.submit());
        QCOMPARE(survey.stage(), CsatSurvey::Stage::rating);
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(h.count("csat_submit_attempted"), 0);
    }

    void notNowPostponesFifteenDays_data()
    {
        QTest::addColumn<bool>("afterFailure");
        QTest::newRow("rating stage") << false;
        QTest::newRow("failed stage") << true;
    }
    // Dismissing before an answer is accepted postpones the prompt, whether the user never rated
    // or the submission failed. The 503 status matters only in the second row, since the first
    // sends nothing.
    void notNowPostponesFifteenDays()
    {
        QFETCH(bool, afterFailure);
        ServiceAt service(m_server->url());
        CommunityRig h;
        m_status = 503;
        int closes = 0;
        CsatSurvey survey(h.access(), [&] { ++closes; });
        if (afterFailure) {
            survey.selectRating(1);
            runToEnd(survey.submit());
            QCOMPARE(survey.stage(), CsatSurvey::Stage::failed);
        }
        survey.dismiss();
        QCOMPARE(closes, 1);
        // 1296000 seconds is 15 × 86400, fifteen days from the rig's current time.
        const QDateTime due = h.clock.now().addSecs(1296000);
        QCOMPARE(h.settings.settings().csatNextPromptAt, std::optional<QDateTime>(due));
        QCOMPARE(Settings::load(h.dataFolder()).csatNextPromptAt, std::optional<QDateTime>(due));
        QCOMPARE(h.count("csat_prompt_dismissed"), 1);
        QCOMPARE(h.count("action.csat_dismissed"), 1);
        QVERIFY(!h.settings.settings().csatSubmittedAt);
    }

    // The submission must outlive its card: the answer is still recorded after the survey object
    // is destroyed, while the close callback has run once, for the dismissal.
    void lateAnswerIsRecordedButClosesNothingMore()
    {
        ServiceAt service(m_server->url());
        CommunityRig h;
        m_server->setHandler([](const HttpRequest &) {
            HttpResponse r = HttpResponse::json("{}");
            // The delay keeps the reply outstanding while the card is dismissed and destroyed, so
            // the answer arrives after the survey is gone.
            r.delay = 200ms;
            return r;
        });
        int closes = 0;
        auto survey = std::make_unique<CsatSurvey>(h.access(), [&] { ++closes; });
        survey->selectRating(4);
        auto sending = survey->submit();
        survey->dismiss(); // "Not now" while sending
        QCOMPARE(closes, 1);
        survey.reset(); // the host removed the card; a new one may be showing by now
        runToEnd(std::move(sending));
        QVERIFY(h.settings.settings().csatSubmittedAt.has_value());
        QCOMPARE(h.count("csat_submit_succeeded"), 1);
        // Moves past the time at which a thanks pause would have ended, to show that no second
        // close follows.
        h.clock.advance(3s);
        QCOMPARE(closes, 1);
    }

    // A card removed during its thanks pause ends the pause with it: nothing is left waiting on
    // the clock, and the gone card closes nothing.
    void aCardGoneDuringTheThanksPauseLeavesNothingWaiting()
    {
        ServiceAt service(m_server->url());
        CommunityRig h;
        int closes = 0;
        auto survey = std::make_unique<CsatSurvey>(h.access(), [&] { ++closes; });
        survey->selectRating(5);
        auto sending = survey->submit();
        QTRY_COMPARE(survey->stage(), CsatSurvey::Stage::thanks);
        // The count is taken as a baseline because other sleeps may be waiting on the same clock;
        // the check after the reset looks for exactly one fewer.
        const int waiting = h.clock.pendingSleeps();
        QVERIFY(waiting >= 1);
        survey.reset();
        QCOMPARE(h.clock.pendingSleeps(), waiting - 1);
        // The task is finished as soon as the survey is destroyed, with no clock advance and no
        // event loop run.
        QVERIFY(sending.isReady());
        runToEnd(std::move(sending));
        QCOMPARE(closes, 0);
    }

    // ---- feedback

    void timeBack_data()
    {
        // The rows imply 40 words per minute: 2379 / 40 = 59.475 rounds down to 59m, while 2380 /
        // 40 = 59.5 rounds up to 60 and is shown as 1h 0m. Rounding comes before the split into
        // hours, so "60m" can't appear, and minutes are not zero-padded.
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0m";
        QTest::newRow("59.475 minutes") << qint64(2379) << "59m";
        QTest::newRow("59.5 rounds to an hour") << qint64(2380) << "1h 0m";
        QTest::newRow("150 minutes") << qint64(6000) << "2h 30m";
        QTest::newRow("125 minutes") << qint64(5000) << "2h 5m";
    }
    void timeBack()
    {
        QFETCH(qint64, words);
        QFETCH(QString, text);
        QCOMPARE(UsageSnapshot::formatTimeBack(words), text);
    }

    void mailBody()
    {
        UsageSnapshot snapshot;
        snapshot.appVersion = QStringLiteral("v1.2.0");
        snapshot.usingSince = QStringLiteral("March 2025");
        snapshot.totalWords = 6000;
        snapshot.timeBack = QStringLiteral("2h 30m");
        snapshot.streakDays = 1;
        snapshot.lastWeekMinutes = {0, 0, 0, 0, 0, 0, 0};
        snapshot.totalTakes = 12;
        const QString expected = QStringLiteral(
            "Line one\n\nLine three\n\n\u2014\n\nUsage snapshot (aggregate counts only \u2014 no dictated text):\n"
            "  App version: v1.2.0\n  Using since: March 2025\n  Total words dictated: 6000\n"
            "  Total time back: 2h 30m\n  Current streak: 1 day(s)\n"
            "  Last 7 days (minutes returned): 0, 0, 0, 0, 0, 0, 0\n  Total takes recorded: 12");
        // An empty reply address leaves out the whole "Reply to" line. When there is one, it sits
        // between the dash and the snapshot heading, followed by a blank line.
        QCOMPARE(snapshot.text(QStringLiteral("Line one\n\nLine three"), QString()), expected);
        QVERIFY(snapshot.text(QStringLiteral("m"), QStringLiteral("ann@example.org"))
                    .contains(QStringLiteral("\u2014\nReply to: ann@example.org\n\nUsage snapshot")));
    }

    void mailtoLinkCarriesExactSubjectAndBody()
    {
        UsageSnapshot snapshot;
        snapshot.appVersion = QStringLiteral("v\u2014");
        snapshot.usingSince = QStringLiteral("unknown");
        snapshot.timeBack = QStringLiteral("0m");
        // `&`, `=`, `?`, `#`, `+` and `%` all have a meaning in URLs, so each must be escaped to
        // arrive as text. The outer spaces and final newline are there to be trimmed; the inner
        // newline must survive.
        const QString message = QStringLiteral("  a & b = c? #1 + 100%\nsecond line  \n");
        // A reply address of nothing but spaces counts as none.
        const QUrl url = Feedback::mailtoURL(FeedbackCategory::praise, message, QStringLiteral("   "), snapshot);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), Feedback::contactAddress());
        const QUrlQuery query(url);
        // Exactly two items means that the message's `&` did not start a third; an unescaped `#`
        // would have cut the body short by starting a fragment.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 2);
        QCOMPARE(query.queryItems().at(0).first, QStringLiteral("subject"));
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Vantelo feedback: Just saying thanks"));
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        QCOMPARE(body, snapshot.text(QStringLiteral("a & b = c? #1 + 100%\nsecond line"), QString()));
        QVERIFY(!body.contains(QStringLiteral("Reply to")));
        QVERIFY(!url.toEncoded().contains(' '));
        QVERIFY(!url.toEncoded().contains('\n'));
    }

    void categories()
    {
        QCOMPARE(Feedback::rawValue(FeedbackCategory::idea), QStringLiteral("Feature idea"));
        QCOMPARE(Feedback::shortLabel(FeedbackCategory::bug), QStringLiteral("Bug"));
        QCOMPARE(Feedback::fromRawValue(QStringLiteral("Something's broken")), std::optional(FeedbackCategory::bug));
        // Only the full raw value is parsed back; the short label of the same category is
        // rejected.
        QVERIFY(!Feedback::fromRawValue(QStringLiteral("Bug")));
        QVERIFY(!Feedback::canSend(QStringLiteral(" \n\t ")));
        QVERIFY(Feedback::canSend(QStringLiteral(" x ")));
    }

    void snapshotReadsTheStores()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        // This one dictation accounts for the two words and the single take expected below.
        h.dictate(1.0);
        const UsageSnapshot snapshot = UsageSnapshot::make(h.historyStore(), h->settings().firstUseDate);
        QVERIFY(snapshot.appVersion.startsWith(QLatin1Char('v')));
        QCOMPARE(snapshot.totalWords, 2);
        QCOMPARE(snapshot.totalTakes, 1);
        QCOMPARE(snapshot.lastWeekMinutes.size(), 7);
        QCOMPARE(snapshot.streakDays, h.historyStore().streakDays());
        QVERIFY(snapshot.usingSince != QStringLiteral("unknown"));
        QCOMPARE(UsageSnapshot::formatUsingSince(std::nullopt), QStringLiteral("unknown"));
    }

    // ---- confetti

    void confettiThrow()
    {
        // Pieces alternate sides: even indexes start near the left edge and move right, odd ones
        // start near the right edge and move left. Starting positions are fractions of the width,
        // and a negative `vy` points upwards.
        const QList<Confetti::Piece> &pieces = Confetti::pieces();
        QCOMPARE(pieces.size(), 110);
        QCOMPARE(&Confetti::pieces(), &pieces); // one throw per process
        for (int i = 0; i < pieces.size(); ++i) {
            const Confetti::Piece &p = pieces[i];
            if (i % 2 == 0) {
                QVERIFY(p.x0 >= 0 && p.x0 <= 0.12);
                QVERIFY(p.vx >= 180 && p.vx <= 520);
            } else {
                QVERIFY(p.x0 >= 0.88 && p.x0 <= 1.0);
                QVERIFY(p.vx >= -520 && p.vx <= -180);
            }
            QVERIFY(p.vy >= -900 && p.vy <= -520);
            QVERIFY(p.spin >= -9 && p.spin <= 9);
            QVERIFY(p.size >= 5 && p.size <= 9);
            QVERIFY(p.hue >= 0 && p.hue <= 1);
            QVERIFY(p.delay >= 0 && p.delay <= 0.25);
        }
        // Range ends are reachable: a source that answers 0 and 1 gives the bounds.
        const auto low = Confetti::makePieces([] { return 0.0; });
        // A source answering 0 gives the slowest speed, not the lowest number: the right-hand
        // piece gets -180 from its -520 to -180 range, and the upward speed likewise starts at
        // -520.
        QCOMPARE(low[1].vx, -180.0);
        QCOMPARE(low[0].vy, -520.0);
        const auto high = Confetti::makePieces([] { return 1.0; });
        QCOMPARE(high[0].x0, 0.12);
        QCOMPARE(high[0].delay, 0.25);
    }

    void confettiFrames()
    {
        QCOMPARE(Confetti::opacity(0), 1.0);
        QCOMPARE(Confetti::opacity(2.0), 1.0);
        // The fade runs from 2.0 to 2.6 seconds, so 2.3 is halfway. `QCOMPARE` uses a relative
        // tolerance for doubles, so the zeros after it must be exact.
        QCOMPARE(Confetti::opacity(2.3), 0.5);
        QCOMPARE(Confetti::opacity(2.6), 0.0);
        QCOMPARE(Confetti::opacity(5), 0.0);

        // The values are in the order start fraction, horizontal speed, vertical speed, spin,
        // size, hue, delay. The delays of 0.1 and 0.2 let the checks catch moments with neither,
        // one or both pieces moving.
        QList<Confetti::Piece> pieces{{0.1, 300, -600, 2, 6, 0.3, 0.1}, {0.9, -300, -600, -2, 8, 0.6, 0.2}};
        QVERIFY(Confetti::frame(pieces, 0.1, 1000, 800).isEmpty()); // nobody moves before their delay
        const auto started = Confetti::frame(pieces, 0.15, 1000, 800);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].index, 0);
        // Motion counts from the piece's own delay: 0.15 - 0.1 = 0.05. That gives x = 100 + 15 =
        // 115 and y = 1.75 - 30 + 496 = 467.75, with the start height at 62% of the view.
        const double tau = 0.05;
        QCOMPARE(started[0].x, 0.1 * 1000 + 300 * tau);
        QCOMPARE(started[0].y, 700 * tau * tau - 600 * tau + 0.62 * 800);
        QCOMPARE(started[0].angle, 2 * tau);
        QCOMPARE(started[0].height, 0.7 * 6);
        QCOMPARE(Confetti::frame(pieces, 0.3, 1000, 800).size(), 2);
        for (const auto &placement : Confetti::frame(pieces, 2.3, 1000, 800))
            QCOMPARE(placement.opacity, 0.5);

        // Fallen below the bottom band, or beyond the sides: not drawn.
        QVERIFY(Confetti::frame(pieces, 3.0, 1000, 800).isEmpty());
        // With no delay and a start at the left edge, x is simply -400 times the time. The piece
        // is still high up and fully opaque at both moments, so the side limit alone decides: 16
        // units outside is drawn, 24 is not.
        QList<Confetti::Piece> sideways{{0.0, -400, -600, 0, 6, 0, 0}};
        QCOMPARE(Confetti::frame(sideways, 0.04, 1000, 800).size(), 1); // x = -16
        QVERIFY(Confetti::frame(sideways, 0.06, 1000, 800).isEmpty()); // x = -24
    }
};

// Creates a core application without a GUI, which still supplies the event loop that the waiting
// checks need. The moc include below is required because the `Q_OBJECT` class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestCommunityModels)
#include "test_community_models.moc"
