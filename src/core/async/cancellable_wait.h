#pragma once

#include "core/async/cancellation_token.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

// An awaitable that suspends until its waker is called, or until the token is cancelled
// (then co_await throws CancelledError). Wakers stay safe to call after the wait is over,
// after cancellation, or after the awaiting coroutine is gone: they then do nothing.
//
//   CancellableWait wait(token);
//   timer.callOnTimeout(wait.waker());
//   co_await wait;
class CancellableWait {
public:
    explicit CancellableWait(CancellationToken token = {});
    CancellableWait(const CancellableWait &) = delete;
    CancellableWait &operator=(const CancellableWait &) = delete;
    ~CancellableWait();

    std::function<void()> waker() const;

    struct Awaiter {
        CancellableWait *wait;
        bool await_ready() const { return wait->ready(); }
        bool await_suspend(std::coroutine_handle<> awaiting) { return wait->suspend(awaiting); }
        void await_resume() { wait->resume(); }
    };
    Awaiter operator co_await() & { return Awaiter{this}; }

private:
    bool ready() const;
    bool suspend(std::coroutine_handle<> awaiting);
    void resume();

    struct State;
    std::shared_ptr<State> m_state;
    CancellationToken m_token;
    CancellationToken::Registration m_registration;
};
