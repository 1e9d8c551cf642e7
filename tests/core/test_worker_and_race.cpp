/*
 * Tests running work on a pool thread and racing two coroutines, with cancellation as the common
 * thread. Each awaited task goes through capture, which stores its value, cancellation or error in
 * a shared Outcome that the test then inspects. Worker tests need the event loop to deliver the
 * result, so they wait with QTRY_VERIFY. Race tests use the fake clock: contenders start inside
 * the call to race, and advancing the clock or cancelling the source resumes them directly.
 */
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/async/race.h"
#include "core/async/run_on_worker.h"
#include "support/fake_clock.h"

#include <QtTest>

#include <semaphore>

using namespace std::chrono_literals;

namespace {

// The end of an awaited task. capture fills one of the three fields, and done() turns true as soon
// as one is set.
template <typename T>
struct Outcome {
    std::optional<T> value;
    bool cancelled = false;
    QString error;
    bool done() const { return value || cancelled || !error.isEmpty(); }
};

// Awaits the task and turns each way it can end into a field, so the checks need no try block.
// Both arguments are taken by value and so live in the coroutine frame across the suspension.
// Cancellation is caught first, so it is recorded as such and not as an error text.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (const CancelledError &) {
        outcome->cancelled = true;
    } catch (const std::exception &e) {
        outcome->error = QString::fromUtf8(e.what());
    }
}

// A contender that sleeps on the fake clock and records how it ended.
struct Sleeper {
    // Shared counters, because a losing contender can run on after the race that started it has
    // ended.
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    std::shared_ptr<int> completions = std::make_shared<int>(0);

    // Returns a contender that does nothing until it is called with a token. With honourToken
    // false the sleep gets a default token, which nobody can cancel, so it runs its full duration
    // even after the race is decided.
    Async::Contender<QString> make(FakeClock *clock, std::chrono::milliseconds duration, QString result,
                                   bool honourToken = true) const
    {
        // The counters are captured as copies of their own; naming the members under [=] would
        // capture this and tie the coroutine to the lifetime of the Sleeper.
        return [=, cancels = cancels, completions = completions](CancellationToken token) -> QCoro::Task<QString> {
            try {
                // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
                const CancellationToken honoured = honourToken ? token : CancellationToken();
                auto sleeping = clock->sleep(duration, honoured);
                co_await sleeping;
            } catch (const CancelledError &) {
                ++*cancels;
                // The race must still see the cancellation, so counting it does not consume it.
                throw;
            }
            ++*completions;
            co_return result;
        };
    }
};

} // namespace

class TestWorkerAndRace : public QObject {
    Q_OBJECT

private slots:
    void workerReturnsItsResultFromAnotherThread()
    {
        QThread *mainThread = QThread::currentThread();
        auto outcome = std::make_shared<Outcome<bool>>();
        auto task
            = capture(Async::runOnWorker([mainThread] { return QThread::currentThread() != mainThread; }), outcome);
        QTRY_VERIFY(outcome->done());
        QCOMPARE(outcome->value, std::optional(true));
    }

    void workerExceptionReachesTheAwaiter()
    {
        auto outcome = std::make_shared<Outcome<int>>();
        // The explicit return type is needed: a lambda that only throws would be deduced as void
        // and would not fit Outcome<int>.
        auto task = capture(Async::runOnWorker([]() -> int { throw std::runtime_error("decode failed"); }), outcome);
        QTRY_VERIFY(outcome->done());
        QCOMPARE(outcome->error, QStringLiteral("decode failed"));
    }

    void cancelEndsTheAwaitWhileTheWorkerRunsOn()
    {
        // Starts at 0, so the worker blocks in acquire until the test releases it, which keeps it
        // running across the cancel.
        auto release = std::make_shared<std::binary_semaphore>(0);
        auto workerSawCancel = std::make_shared<std::atomic<bool>>(false);
        auto workerStarted = std::make_shared<std::atomic<bool>>(false);
        CancellationSource source;
        auto outcome = std::make_shared<Outcome<int>>();
        auto task = capture(Async::runOnWorker(
                                [release, workerSawCancel, workerStarted](const CancellationToken &token) {
                                    workerStarted->store(true);
                                    release->acquire();
                                    workerSawCancel->store(token.isCancelled());
                                    return 42;
                                },
                                source.token()),
                            outcome);
        // Cancelling before the worker has begun would skip the work, which is another case; this
        // waits until it is inside.
        QTRY_VERIFY(workerStarted->load());
        QVERIFY(!outcome->done());
        source.cancel();
        QVERIFY(outcome->cancelled); // without waiting for the worker
        release->release();
        // Must come after the release, or the blocked worker would use up the 5000 ms and fail the
        // check.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents(); // the late result is dropped quietly
        // The worker reads its token after the release, hence after the cancel: it can see the
        // request, though nothing interrupts it.
        QVERIFY(workerSawCancel->load());
        QVERIFY(!outcome->value);
    }

    void voidWorkAndCancelBeforeStart()
    {
        auto ran = std::make_shared<std::atomic<int>>(0);
        auto outcome = std::make_shared<Outcome<bool>>();
        // The shared pointers are passed as parameters because the closure is a temporary and its
        // captures would be gone after the first suspension.
        auto task = [](std::shared_ptr<std::atomic<int>> ran, std::shared_ptr<Outcome<bool>> outcome) -> QCoro::Task<> {
            auto work = Async::runOnWorker([ran] { ++*ran; });
            co_await work;
            outcome->value = true;
        }(ran, outcome);
        QTRY_VERIFY(outcome->done());
        QCOMPARE(ran->load(), 1);

        CancellationSource source;
        source.cancel();
        auto skipped = std::make_shared<Outcome<int>>();
        auto skippedTask = capture(Async::runOnWorker(
                                       [ran] {
                                           ++*ran;
                                           return 1;
                                       },
                                       source.token()),
                                   skipped);
        // The token is cancelled beforehand, so the await ends without a loop turn.
        QVERIFY(skipped->cancelled);
        // Draining the pool first makes the next check conclusive: a worker that was queued after
        // all would have raised the count to 2.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCOMPARE(ran->load(), 1);
    }

    void firstToFinishWinsAndTheLoserIsCancelled_data()
    {
        QTest::addColumn<int>("firstMs");
        QTest::addColumn<int>("secondMs");
        // Index of the expected winner in the order the contenders are passed to race.
        QTest::addColumn<int>("winner");
        QTest::newRow("work before deadline") << 100 << 20000 << 0;
        QTest::newRow("deadline first") << 30000 << 20000 << 1;
        // Both sleeps are due at 500 ms. The one started first wakes first and cancels the other
        // before it can complete.
        QTest::newRow("tie goes to the earlier start") << 500 << 500 << 0;
    }
    void firstToFinishWinsAndTheLoserIsCancelled()
    {
        QFETCH(int, firstMs);
        QFETCH(int, secondMs);
        QFETCH(int, winner);
        FakeClock clock;
        Sleeper a;
        Sleeper b;
        auto outcome = std::make_shared<Outcome<Async::RaceResult<QString>>>();
        auto task = capture(Async::race<QString>(a.make(&clock, std::chrono::milliseconds(firstMs), "work"),
                                                 b.make(&clock, std::chrono::milliseconds(secondMs), "deadline")),
                            outcome);
        QCOMPARE(clock.pendingSleeps(), 2);
        // One minute passes even the longest sleep, so a loser that was not cancelled would
        // complete as well. With 30000 against 20000, the second wins at 20 s and the first never
        // reaches 30 s.
        clock.advance(1min);
        QVERIFY(outcome->value);
        QCOMPARE(int(outcome->value->winner), winner);
        QCOMPARE(outcome->value->value, winner == 0 ? QStringLiteral("work") : QStringLiteral("deadline"));
        QCOMPARE(*(winner == 0 ? b : a).cancels, 1);
        QCOMPARE(*(winner == 0 ? a : b).completions, 1);
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void loserThatIgnoresCancelEndsLaterWithoutHarm()
    {
        FakeClock clock;
        Sleeper slow;
        Sleeper fast;
        auto outcome = std::make_shared<Outcome<Async::RaceResult<QString>>>();
        {
            auto task = capture(
                Async::race<QString>(slow.make(&clock, 10s, "slow", false), fast.make(&clock, 1s, "fast")), outcome);
            clock.advance(1s);
            QVERIFY(outcome->value);
            QCOMPARE(outcome->value->value, QStringLiteral("fast"));
        }
        // The race and its caller are gone; the loser still finishes on its own.
        QCOMPARE(clock.pendingSleeps(), 1);
        // The clock stands at 1 s and moves to 11 s, past the 10 s sleep that ignored its cancel.
        clock.advance(10s);
        QCOMPARE(*slow.completions, 1);
        // The late "slow" must not overwrite the result already delivered.
        QCOMPARE(outcome->value->value, QStringLiteral("fast"));
    }

    void firstFailureIsTheRacesFailure()
    {
        FakeClock clock;
        Sleeper deadline;
        auto failing = [&clock](CancellationToken token) -> QCoro::Task<QString> {
            co_await clock.sleep(2s, token);
            throw std::runtime_error("provider error");
        };
        auto outcome = std::make_shared<Outcome<Async::RaceResult<QString>>>();
        auto task = capture(Async::race<QString>(failing, deadline.make(&clock, 20s, "deadline")), outcome);
        clock.advance(2s);
        // A failure decides the race as a win does: at 2 s the error is passed on and the deadline
        // is cancelled, not left to run to 20 s.
        QCOMPARE(outcome->error, QStringLiteral("provider error"));
        QCOMPARE(*deadline.cancels, 1);
    }

    void outerCancelStopsBoth()
    {
        FakeClock clock;
        Sleeper a;
        Sleeper b;
        CancellationSource source;
        auto outcome = std::make_shared<Outcome<Async::RaceResult<QString>>>();
        auto task
            = capture(Async::race<QString>(a.make(&clock, 5s, "a"), b.make(&clock, 6s, "b"), source.token()), outcome);
        source.cancel();
        QVERIFY(outcome->cancelled);
        QCOMPARE(*a.cancels, 1);
        QCOMPARE(*b.cancels, 1);
        QCOMPARE(clock.pendingSleeps(), 0);
        source.cancel();

        auto late = std::make_shared<Outcome<Async::RaceResult<QString>>>();
        auto lateTask
            = capture(Async::race<QString>(a.make(&clock, 5s, "a"), b.make(&clock, 6s, "b"), source.token()), late);
        // A race given an already cancelled token ends during the call and leaves no sleep behind.
        QVERIFY(late->cancelled);
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void immediateWinnerNeverStartsTheOther()
    {
        auto secondStarted = std::make_shared<bool>(false);
        auto outcome = std::make_shared<Outcome<Async::RaceResult<int>>>();
        // This contender finishes without suspending, so the race has its winner before it gets to
        // the second one.
        auto task = capture(Async::race<int>([](CancellationToken) -> QCoro::Task<int> { co_return 7; },
                                             [secondStarted](CancellationToken) -> QCoro::Task<int> {
                                                 *secondStarted = true;
                                                 co_return 8;
                                             }),
                            outcome);
        QVERIFY(outcome->value);
        QCOMPARE(outcome->value->value, 7);
        QVERIFY(!*secondStarted);
    }
};

QTEST_GUILESS_MAIN(TestWorkerAndRace)
#include "test_worker_and_race.moc"
