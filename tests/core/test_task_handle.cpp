/*
 * Drives startTask and the TaskHandle it returns through start, cancellation, failure and
 * completion. A body starts from the event loop, so the tests spin the loop until it has started
 * or reached its sleep. From there a fake clock moves time by hand and effects are checked without
 * another loop turn. Counters sit behind shared pointers, so a body that outlives its handle can
 * still write to them.
 */
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/async/task_handle.h"
#include "support/fake_clock.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

struct Log {
    int started = 0;
    int finished = 0;
    int cancelled = 0;
};

} // namespace

class TestTaskHandle : public QObject {
    Q_OBJECT

private slots:
    void startsOnTheNextTurn()
    {
        auto log = std::make_shared<Log>();
        auto handle = startTask([log](CancellationToken) -> QCoro::Task<> {
            ++log->started;
            co_return;
        });
        // The event loop has not turned since startTask, so the body cannot have run yet.
        QCOMPARE(log->started, 0);
        QVERIFY(!handle.isFinished());
        QTRY_VERIFY(handle.isFinished());
        QCOMPARE(log->started, 1);
    }

    void cancelBeforeStartSkipsTheBody()
    {
        auto log = std::make_shared<Log>();
        bool finishedCallback = false;
        auto handle = startTask([log](CancellationToken) -> QCoro::Task<> {
            ++log->started;
            co_return;
        });
        handle.onFinished([&] { finishedCallback = true; });
        handle.cancel();
        QVERIFY(handle.isFinished());
        QVERIFY(finishedCallback);
        handle.cancel();
        // Spins the event loop to give a start that is still pending its chance; a count of 0
        // afterwards shows it was dropped.
        QTest::qWait(20);
        QCOMPARE(log->started, 0);
    }

    void cancelDuringASleepEndsQuietly()
    {
        FakeClock clock;
        auto log = std::make_shared<Log>();
        auto handle = startTask([log, &clock](CancellationToken token) -> QCoro::Task<> {
            ++log->started;
            co_await clock.sleep(20s, token);
            ++log->finished;
        });
        // The body has to be inside its sleep before the cancel, or this would only repeat the
        // cancel before start.
        QTRY_COMPARE(log->started, 1);
        QCOMPARE(clock.pendingSleeps(), 1);
        // A cancellation is the normal end of a task, not a failure worth a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        handle.cancel();
        handle.cancel();
        QVERIFY(handle.isFinished());
        QVERIFY(handle.isCancelled());
        // One minute is past the 20 s sleep, so a sleep that survived the cancel would now wake
        // and raise finished to 1.
        clock.advance(1min);
        QCOMPARE(log->finished, 0);
    }

    void captureStaysAliveWhenTheHandleIsDropped()
    {
        FakeClock clock;
        auto finished = std::make_shared<QString>();
        {
            const QString text = QStringLiteral("kept");
            // The returned handle and the closure passed in are both temporaries that die with
            // this statement. Captures of a coroutine lambda live in the closure, not in the
            // coroutine frame, so startTask has to keep its own copy for text to be readable after
            // the sleep.
            startTask([text, finished, &clock](CancellationToken token) -> QCoro::Task<> {
                co_await clock.sleep(1s, token);
                *finished = text; // the closure must still exist after the suspension
            });
        }
        QTRY_COMPARE(clock.pendingSleeps(), 1);
        clock.advance(1s);
        QCOMPARE(*finished, QStringLiteral("kept"));
    }

    void failuresAreLogged()
    {
        QTest::ignoreMessage(QtWarningMsg, "task transcription failed: model missing");
        auto handle = startTask(
            [](CancellationToken) -> QCoro::Task<> {
                // The co_return below is never reached, but it makes the lambda a coroutine, so
                // the exception travels through the task and does not escape from the call itself.
                throw std::runtime_error("model missing");
                co_return;
            },
            QStringLiteral("transcription"));
        QTRY_VERIFY(handle.isFinished());
    }

    void parentCancelsTheTask()
    {
        FakeClock clock;
        CancellationSource parent;
        auto log = std::make_shared<Log>();
        auto handle = startTask(
            [log, &clock](CancellationToken token) -> QCoro::Task<> {
                try {
                    co_await clock.sleep(10s, token);
                } catch (const CancelledError &) {
                    ++log->cancelled;
                    // Rethrown so the task still ends as cancelled; swallowing it would look like
                    // a normal completion.
                    throw;
                }
            },
            {}, parent.token());
        QTRY_COMPARE(clock.pendingSleeps(), 1);
        parent.cancel();
        QCOMPARE(log->cancelled, 1);
        QVERIFY(handle.isFinished());
    }

    void destroyedContextStopsTheStart()
    {
        auto log = std::make_shared<Log>();
        auto context = std::make_unique<QObject>();
        auto handle = startTask(
            [log](CancellationToken) -> QCoro::Task<> {
                ++log->started;
                co_return;
            },
            {}, {}, context.get());
        context.reset();
        // Destroying the context finishes the handle at once, before any loop turn.
        QVERIFY(handle.isFinished());
        QTest::qWait(20);
        QCOMPARE(log->started, 0);
    }

    void lateCompletionAfterCancelStillFinishesOnce()
    {
        FakeClock clock;
        auto log = std::make_shared<Log>();
        int finishedCallbacks = 0;
        // This body ignores its token: it runs on after cancel and ends on its own.
        auto handle = startTask([log, &clock](CancellationToken) -> QCoro::Task<> {
            co_await clock.sleep(5s);
            ++log->finished;
        });
        handle.onFinished([&] { ++finishedCallbacks; });
        QTRY_COMPARE(clock.pendingSleeps(), 1);
        handle.cancel();
        // Cancelling only requests the end: a body that has started keeps the handle unfinished
        // until it returns.
        QVERIFY(!handle.isFinished());
        clock.advance(5s);
        QCOMPARE(log->finished, 1);
        QVERIFY(handle.isFinished());
        QCOMPARE(finishedCallbacks, 1);
        // A callback added after the end runs immediately, taking the count from 1 to 2.
        handle.onFinished([&] { ++finishedCallbacks; });
        QCOMPARE(finishedCallbacks, 2);
    }

    void joinWaitsForTheEnd()
    {
        FakeClock clock;
        auto handle
            = startTask([&clock](CancellationToken token) -> QCoro::Task<> { co_await clock.sleep(3s, token); });
        bool joined = false;
        // Handle and pointer are parameters, not captures: parameters are copied into the
        // coroutine frame, while this closure is gone once the call returns.
        auto joiner = [](TaskHandle handle, bool *joined) -> QCoro::Task<> {
            co_await handle.join();
            *joined = true;
        }(handle, &joined);
        QTRY_COMPARE(clock.pendingSleeps(), 1);
        QVERIFY(!joined);
        clock.advance(3s);
        QVERIFY(joined);

        // A handle without a task counts as finished, and its token can never be cancelled.
        QVERIFY(TaskHandle().isFinished());
        QVERIFY(!TaskHandle().token().canBeCancelled());
    }
};

QTEST_GUILESS_MAIN(TestTaskHandle)
#include "test_task_handle.moc"
