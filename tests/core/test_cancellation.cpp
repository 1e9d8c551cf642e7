/*
 * Checks how a CancellationSource, its tokens and a CancellableWait work together: cancelling the
 * source marks its tokens and runs their callbacks, and a wait resumes its coroutine on a wake or
 * a cancel, whichever comes first. On the owner's thread this happens inside the call, so most
 * checks follow without an event loop; only a cancel from another thread needs one. Each
 * registration is kept in a variable because dropping it withdraws its callback.
 */
#include "core/async/cancellable_wait.h"
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"

#include <qcoro/qcorotask.h>

#include <QtTest>

#include <thread>

namespace {

// Adds one to resumed after a normal wake and sets cancelled after a cancel, so a test can tell
// which came first. The counters are shared with the coroutine's frame, but the wait is a plain
// pointer and must stay alive while the coroutine is suspended on it.
QCoro::Task<> waitFor(CancellableWait *wait, std::shared_ptr<int> resumed, std::shared_ptr<bool> cancelled)
{
    try {
        co_await *wait;
        ++*resumed;
    } catch (const CancelledError &) {
        *cancelled = true;
    }
}

} // namespace

class TestCancellation : public QObject {
    Q_OBJECT

private slots:
    void defaultTokenIsNeverCancelled()
    {
        CancellationToken token;
        QVERIFY(!token.canBeCancelled());
        QVERIFY(!token.isCancelled());
        token.throwIfCancelled();
        bool ran = false;
        auto registration = token.onCancel([&] { ran = true; });
        QVERIFY(!ran);
    }

    void callbacksRunOnceInOrder()
    {
        CancellationSource source;
        QList<int> calls;
        auto a = source.token().onCancel([&] { calls << 1; });
        auto b = source.token().onCancel([&] { calls << 2; });
        QVERIFY(!source.isCancelled());
        source.cancel();
        // The second cancel must add nothing: if callbacks ran again, calls would hold 1, 2, 1, 2.
        source.cancel();
        QCOMPARE(calls, (QList<int>{1, 2}));
        QVERIFY(source.token().isCancelled());
        QVERIFY_THROWS_EXCEPTION(CancelledError, source.token().throwIfCancelled());
    }

    void droppedRegistrationIsNotCalled()
    {
        CancellationSource source;
        bool ran = false;
        {
            auto registration = source.token().onCancel([&] { ran = true; });
        }
        source.cancel();
        QVERIFY(!ran);
    }

    void registeringAfterCancelRunsAtOnce()
    {
        CancellationSource source;
        source.cancel();
        bool ran = false;
        // The source is already cancelled, so the callback runs within this statement, and no
        // later cancel is needed.
        auto registration = source.token().onCancel([&] { ran = true; });
        QVERIFY(ran);
    }

    void callbackMayDropAnotherRegistration()
    {
        CancellationSource source;
        bool secondRan = false;
        // Made empty so that the first callback can refer to it before the second is registered.
        // The first runs first and drops the second in the middle of the cancel, which must then
        // skip it.
        auto second = std::make_unique<CancellationToken::Registration>();
        auto first = source.token().onCancel([&] { second.reset(); });
        *second = source.token().onCancel([&] { secondRan = true; });
        source.cancel();
        QVERIFY(!secondRan);
    }

    void callbackMayDropTheLastSource()
    {
        auto source = std::make_unique<CancellationSource>();
        auto token = source->token();
        int runs = 0;
        auto registration = token.onCancel([&] {
            ++runs;
            source.reset();
        });
        // The copy shares its state with the source: cancelling it runs the callback registered
        // through the source's token, and that callback destroys the source while the cancel is
        // still running.
        CancellationSource copy = *source;
        copy.cancel();
        QCOMPARE(runs, 1);
    }

    void linkedChildFollowsItsParent()
    {
        CancellationSource parent;
        CancellationSource child(parent.token());
        CancellationSource grandchild(child.token());
        // A cancel travels down the links, never up: the grandchild follows, the parent does not.
        child.cancel();
        QVERIFY(child.isCancelled());
        QVERIFY(grandchild.isCancelled());
        QVERIFY(!parent.isCancelled());

        CancellationSource second(parent.token());
        bool ran = false;
        auto registration = second.token().onCancel([&] { ran = true; });
        parent.cancel();
        QVERIFY(second.isCancelled());
        QVERIFY(ran);

        // Linking to a parent already cancelled gives a child that is cancelled from the start.
        CancellationSource late(parent.token());
        QVERIFY(late.isCancelled());
    }

    void childGoneBeforeParentCancels()
    {
        CancellationSource parent;
        // Each child is destroyed at the end of its turn, so the later cancel meets a parent whose
        // 100 children are all gone.
        for (int i = 0; i < 100; ++i)
            CancellationSource child(parent.token());
        parent.cancel();
        QVERIFY(parent.isCancelled());
    }

    void cancelFromAnotherThreadRunsCallbacksOnTheOwner()
    {
        CancellationSource source;
        QThread *ranOn = nullptr;
        auto registration = source.token().onCancel([&] { ranOn = QThread::currentThread(); });
        std::thread other([source]() mutable { source.cancel(); });
        // Joining blocks this thread without running its event loop, so a callback posted to it
        // cannot have run yet.
        other.join();
        QVERIFY(source.isCancelled()); // visible at once on every thread
        QCOMPARE(ranOn, nullptr); // but the callback waits for the owner's event loop
        QTRY_COMPARE(ranOn, QThread::currentThread());
    }

    void waitResumesOnceWhicheverComesFirst()
    {
        CancellationSource source;
        CancellableWait wait(source.token());
        auto wake = wait.waker();
        auto resumed = std::make_shared<int>(0);
        auto cancelled = std::make_shared<bool>(false);
        auto task = waitFor(&wait, resumed, cancelled);
        wake();
        wake(); // a late, second completion is ignored
        // The wake has already completed the wait, so this cancel must not throw into the
        // coroutine.
        source.cancel();
        QCOMPARE(*resumed, 1);
        QVERIFY(!*cancelled);
    }

    void waitThrowsOnCancelAndIgnoresLateWake()
    {
        CancellationSource source;
        // Declared outside the block so that it outlives the wait it came from.
        std::function<void()> wake;
        auto resumed = std::make_shared<int>(0);
        auto cancelled = std::make_shared<bool>(false);
        {
            CancellableWait wait(source.token());
            wake = wait.waker();
            auto task = waitFor(&wait, resumed, cancelled);
            source.cancel();
            QVERIFY(*cancelled);
        }
        wake(); // the wait is gone: nothing to resume
        QCOMPARE(*resumed, 0);
    }

    void wakeBeforeAwaitDoesNotSuspend()
    {
        CancellableWait wait;
        // Nobody is waiting yet, so the wait must remember the wake. The coroutine then passes its
        // co_await at once and has ended when waitFor returns.
        wait.waker()();
        auto resumed = std::make_shared<int>(0);
        auto cancelled = std::make_shared<bool>(false);
        auto task = waitFor(&wait, resumed, cancelled);
        QCOMPARE(*resumed, 1);
        QVERIFY(task.isReady());
    }
};

QTEST_GUILESS_MAIN(TestCancellation)
#include "test_cancellation.moc"
