/*
 * Checks the race between a rewrite operation and its time limit, and that the caller is resumed
 * once with the right outcome. Most tests run on a FakeClock: advance() moves time, and spinning
 * the event loop afterwards lets the waiting coroutines continue. pendingSleeps() then shows
 * whether the losing side was cancelled or still sleeps. The last test repeats the timeout on the
 * system clock.
 */
#include "cleanup/http_transport.h"
#include "cleanup/rewrite_deadline.h"
#include "cleanup_test_util.h"
#include "core/async/cancellation_source.h"
#include "support/fake_clock.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// An operation that answers after `after` on the fake clock, honouring cancellation or not.
RewriteDeadline::Operation answering(FakeClock &clock, std::chrono::milliseconds after, QString text,
                                     bool honoursCancel, std::shared_ptr<int> finished)
{
    // The counter is shared so that an operation that outlives its caller can still write to it.
    // It goes up only after the sleep has ended normally; a cancelled sleep throws past it. An
    // empty token can never be cancelled, which is how the stubborn variant is made.
    return [&clock, after, text, honoursCancel, finished](CancellationToken token) -> QCoro::Task<QString> {
        // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
        const CancellationToken honoured = honoursCancel ? token : CancellationToken();
        auto sleeping = clock.sleep(after, honoured);
        co_await sleeping;
        ++*finished;
        co_return text;
    };
}

} // namespace

class TestRewriteDeadline : public QObject {
    Q_OBJECT

    static void settle() { QTest::qWait(5); }

private slots:
    void fastOperationWins()
    {
        FakeClock clock;
        auto finished = std::make_shared<int>(0);
        // The limit is given in seconds and the operation's delay in milliseconds, so the
        // operation has 20,000 ms and needs 100.
        auto result = start(RewriteDeadline::run(20.0, answering(clock, 100ms, "Clean.", true, finished), {}, clock));
        clock.advance(100ms);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->text, std::optional<QString>("Clean."));
        QCOMPARE(clock.pendingSleeps(), 0); // the timer was cancelled
    }

    void stubbornOperationLoses()
    {
        FakeClock clock;
        auto finished = std::make_shared<int>(0);
        auto result = start(RewriteDeadline::run(1.0, answering(clock, 60s, "late", false, finished), {}, clock));
        // The limit of 1.0 s is tested from both sides: nothing may happen at 999 ms, and the next
        // millisecond must end the call.
        clock.advance(999ms);
        // A test that expects nothing to happen has to let the event loop run first, or it would
        // pass simply because no coroutine had a chance to continue.
        settle();
        QVERIFY(!result->done);
        clock.advance(1ms);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->failure(), std::optional(RewriteFailure::timeout));
        // The loser ends later on its own; its result is dropped without touching the caller.
        result.reset();
        clock.advance(60s);
        settle();
        QCOMPARE(*finished, 1);
    }

    void callerCancelledWhileWaiting()
    {
        FakeClock clock;
        CancellationSource caller;
        auto finished = std::make_shared<int>(0);
        auto result
            = start(RewriteDeadline::run(20.0, answering(clock, 60s, "x", true, finished), caller.token(), clock));
        settle();
        // One sleep is the operation's and the other is the timer's, so both sides of the race are
        // running when the caller cancels.
        QCOMPARE(clock.pendingSleeps(), 2);
        caller.cancel();
        QTRY_VERIFY(result->done);
        QCOMPARE(result->failure(), std::optional(RewriteFailure::cancelled));
        QCOMPARE(clock.pendingSleeps(), 0); // both tasks were cancelled
        // The operation was stopped inside its sleep and did not run on to the end.
        QCOMPARE(*finished, 0);
    }

    void callerAlreadyCancelled()
    {
        FakeClock clock;
        CancellationSource caller;
        caller.cancel();
        bool operationSawCancel = false;
        auto result = start(RewriteDeadline::run(
            20.0,
            [&](CancellationToken token) -> QCoro::Task<QString> {
                // The operation is started even though the caller has already cancelled, but its
                // token says so from the first line.
                operationSawCancel = token.isCancelled();
                co_await clock.sleep(10s, token);
                co_return "x";
            },
            caller.token(), clock));
        QTRY_VERIFY(result->done);
        QCOMPARE(result->failure(), std::optional(RewriteFailure::cancelled));
        QVERIFY(operationSawCancel);
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void operationErrorPassesUnchanged()
    {
        FakeClock clock;
        auto result = start(RewriteDeadline::run(
            20.0,
            [&](CancellationToken) -> QCoro::Task<QString> {
                co_await clock.sleep(50ms);
                // The caller must get this very error, not a RewriteFailure made from it, so that
                // it can still tell a refused connection from a timeout.
                throw TransportError(QNetworkReply::ConnectionRefusedError, false, "refused");
            },
            {}, clock));
        clock.advance(50ms);
        QTRY_VERIFY(result->done);
        QVERIFY(result->isTransportError());
        QVERIFY(!result->isTransportTimeout());

        auto failing = start(RewriteDeadline::run(
            20.0,
            [](CancellationToken) -> QCoro::Task<QString> {
                throw RewriteFailureError(RewriteFailure::invalidKey);
                // Never reached, but the co_return makes this lambda a coroutine. Without it the
                // exception would leave the call itself instead of arriving through the task.
                co_return {};
            },
            {}, clock));
        QTRY_VERIFY(failing->done);
        QCOMPARE(failing->failure(), std::optional(RewriteFailure::invalidKey));
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void simultaneousEndResumesOnce()
    {
        FakeClock clock;
        auto finished = std::make_shared<int>(0);
        int resumed = 0;
        auto result = std::make_shared<CallResult>();
        // Written out instead of using start() so that resumptions can be counted. Everything is
        // passed as a parameter, because parameters are copied into the coroutine frame while
        // captures would die with the temporary lambda.
        [](QCoro::Task<QString> task, std::shared_ptr<CallResult> r, int *count) -> QCoro::Task<> {
            try {
                r->text = co_await std::move(task);
            } catch (...) {
                r->error = std::current_exception();
            }
            ++*count;
            // Set last, so that whoever sees done also finds the text or the error in place.
            r->done = true;
        }(RewriteDeadline::run(1.0, answering(clock, 1000ms, "tie", false, finished), {}, clock), result, &resumed);
        // Operation and timer are both due at exactly 1000 ms, so this one step wakes both.
        clock.advance(1000ms);
        QTRY_VERIFY(result->done);
        // Leaves time for a wrong second resumption to show up before the count is read.
        settle();
        QCOMPARE(resumed, 1);
        // Either side may win a tie; only a single, complete outcome is required.
        QVERIFY(result->text == std::optional<QString>("tie") || result->failure() == RewriteFailure::timeout);
    }

    void realClockSmoke()
    {
        // The limit is 0.05 s, and the caller's token and the clock are left to their defaults.
        auto result = start(RewriteDeadline::run(0.05, [](CancellationToken token) -> QCoro::Task<QString> {
            co_await Clock::system().sleep(10s, token);
            co_return "never";
        }));
        // The wait of 5 s is shorter than the operation's 10 s, so only the time limit can end the
        // call in time.
        QTRY_VERIFY_WITH_TIMEOUT(result->done, 5000);
        QCOMPARE(result->failure(), std::optional(RewriteFailure::timeout));
    }
};

QTEST_GUILESS_MAIN(TestRewriteDeadline)
#include "test_rewrite_deadline.moc"
