/*
 * Runs coroutines that sleep on a clock and checks when and how each sleep ends, first on a
 * FakeClock moved by hand, then on the system clock. The coroutines write into a shared Outcome,
 * which the test reads after it has advanced time, cancelled or waited. With the fake clock a
 * coroutine resumes inside advance() or cancel(), so its result can be checked on the very next
 * line. The system clock needs a running event loop, which QTRY_VERIFY_WITH_TIMEOUT supplies.
 */
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "support/fake_clock.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// While both flags are false the coroutine is still suspended. `at` is set only when the sleep
// ends normally.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    QDateTime at;
};

// The token and the outcome are taken by value, so the coroutine frame keeps its own copies across
// the suspension. The clock is a bare pointer and has to outlive the task.
QCoro::Task<> sleepOnce(Clock *clock, std::chrono::milliseconds duration, CancellationToken token,
                        std::shared_ptr<Outcome> outcome)
{
    try {
        co_await clock->sleep(duration, token);
        outcome->finished = true;
        // Read straight after the resume, so on the fake clock this is the deadline itself and not
        // the time advance() is heading for.
        outcome->at = clock->now();
    } catch (const CancelledError &) {
        outcome->cancelled = true;
    }
}

QCoro::Task<> sleepTwice(Clock *clock, std::shared_ptr<Outcome> first, std::shared_ptr<Outcome> second)
{
    co_await clock->sleep(100ms);
    first->finished = true;
    first->at = clock->now();
    co_await clock->sleep(100ms);
    second->finished = true;
    second->at = clock->now();
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT

private slots:
    void fakeSleepsFinishOnlyWhenTimePasses()
    {
        FakeClock clock;
        const QDateTime start = clock.now();
        auto late = std::make_shared<Outcome>();
        auto early = std::make_shared<Outcome>();
        auto t1 = sleepOnce(&clock, 20s, {}, late);
        // Started second but due first: sleeps must end by deadline, not in the order they began.
        auto t2 = sleepOnce(&clock, 5s, {}, early);
        QCOMPARE(clock.pendingSleeps(), 2);
        // One millisecond short of 5 s. The next advance lands exactly on the deadline, which must
        // count as reached.
        clock.advance(4999ms);
        QVERIFY(!early->finished);
        clock.advance(1ms);
        QVERIFY(early->finished);
        QCOMPARE(early->at, start.addSecs(5));
        QVERIFY(!late->finished);
        // Jumps far past the 20 s deadline, yet `late` must see 20 s. The clock itself ends at 5 s
        // + 3600 s = 3605 s.
        clock.advance(1h);
        QVERIFY(late->finished);
        QCOMPARE(late->at, start.addSecs(20));
        QCOMPARE(clock.now(), start.addSecs(3605));
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void sleepsStartedOnResumeFinishInTheSameAdvance()
    {
        FakeClock clock;
        const QDateTime start = clock.now();
        auto first = std::make_shared<Outcome>();
        auto second = std::make_shared<Outcome>();
        auto task = sleepTwice(&clock, first, second);
        // The first sleep ends at 100 ms and starts the second, due at 200 ms, still within the
        // 250. Jumping straight to 250 would give the first a wrong time and make the second due
        // at 350.
        clock.advance(250ms);
        QVERIFY(second->finished);
        QCOMPARE(first->at, start.addMSecs(100));
        QCOMPARE(second->at, start.addMSecs(200));
        QVERIFY(task.isReady());
    }

    void zeroSleepFinishesAtOnce()
    {
        FakeClock clock;
        auto outcome = std::make_shared<Outcome>();
        // No advance follows, so the coroutine has to run to its end within this call.
        auto task = sleepOnce(&clock, 0ms, {}, outcome);
        QVERIFY(outcome->finished);
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void cancelEndsAFakeSleep()
    {
        FakeClock clock;
        CancellationSource source;
        auto outcome = std::make_shared<Outcome>();
        auto task = sleepOnce(&clock, 20s, source.token(), outcome);
        source.cancel();
        QVERIFY(outcome->cancelled);
        QCOMPARE(clock.pendingSleeps(), 0);
        source.cancel(); // a second cancel is harmless
        clock.advance(1min); // and the deadline passing later resumes nothing
        QVERIFY(!outcome->finished);
    }

    void cancelBeforeSleepThrowsWithoutWaiting()
    {
        FakeClock clock;
        CancellationSource source;
        source.cancel();
        auto outcome = std::make_shared<Outcome>();
        auto task = sleepOnce(&clock, 20s, source.token(), outcome);
        QVERIFY(outcome->cancelled);
        QCOMPARE(clock.pendingSleeps(), 0);
        auto zero = std::make_shared<Outcome>();
        // Cancellation is checked before the duration: a zero sleep would otherwise finish at
        // once.
        auto zeroTask = sleepOnce(&clock, 0ms, source.token(), zero);
        QVERIFY(zero->cancelled);
    }

    void systemSleepWaitsAndCancels()
    {
        auto outcome = std::make_shared<Outcome>();
        QElapsedTimer timer;
        timer.start();
        auto task = sleepOnce(&Clock::system(), 30ms, {}, outcome);
        QVERIFY(!outcome->finished);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 5000);
        // One millisecond of slack, as elapsed() counts whole milliseconds.
        QVERIFY(timer.elapsed() >= 29);

        CancellationSource source;
        auto long_ = std::make_shared<Outcome>();
        auto longTask = sleepOnce(&Clock::system(), 1h, source.token(), long_);
        // The lambda cancels its own copy of the source, which reaches the sleep because copies
        // share one cancellation state.
        QTimer::singleShot(10ms, [source]() mutable { source.cancel(); });
        QTRY_VERIFY_WITH_TIMEOUT(long_->cancelled, 5000);
        QVERIFY(!long_->finished);
    }

    // Limits are kept: never a coarse timer's up to 5 % early. Several uneven durations at once,
    // since a coarse timer moves only those that do not fall on its boundaries.
    void systemSleepIsNeverEarly()
    {
        const QList<std::chrono::milliseconds> durations
            = {1011ms, 1137ms, 1259ms, 1377ms, 1421ms, 1533ms, 1649ms, 1781ms, 1867ms, 1999ms, 2111ms, 2345ms};
        // Taken once before the first sleep starts, so launching the later ones can only lengthen
        // what is measured.
        const QDateTime start = Clock::system().now();
        QList<std::shared_ptr<Outcome>> outcomes;
        std::vector<QCoro::Task<>> tasks;
        for (const auto duration : durations) {
            outcomes << std::make_shared<Outcome>();
            tasks.push_back(sleepOnce(&Clock::system(), duration, {}, outcomes.last()));
        }
        // The sleeps run side by side, so the wait is about the longest, 2345 ms, and not their
        // sum.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(outcomes.begin(), outcomes.end(), [](const auto &o) { return o->finished; }), 5000);
        for (qsizetype i = 0; i < durations.size(); ++i) {
            const qint64 took = start.msecsTo(outcomes[i]->at);
            QVERIFY2(took >= durations[i].count(),
                     qPrintable(QStringLiteral("%1 ms ended after %2 ms").arg(durations[i].count()).arg(took)));
        }
    }

    void systemNowIsUtc()
    {
        const auto now = Clock::system().now();
        QCOMPARE(now.timeSpec(), Qt::UTC);
        QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTimeUtc())) < 5);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
