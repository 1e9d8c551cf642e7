#include "core/async/cancellable_wait.h"

#include "core/async/cancelled_error.h"

struct CancellableWait::State {
    std::coroutine_handle<> awaiting;
    bool woken = false;
    bool cancelled = false;

    void finish(bool byCancel)
    {
        if (woken || cancelled)
            return;
        (byCancel ? cancelled : woken) = true;
        if (auto handle = std::exchange(awaiting, nullptr))
            handle.resume();
    }
};

CancellableWait::CancellableWait(CancellationToken token)
    : m_state(std::make_shared<State>())
    , m_token(std::move(token))
{
}

CancellableWait::~CancellableWait()
{
    // Late wakers find no coroutine to resume.
    m_state->awaiting = nullptr;
    m_state->woken = true;
}

std::function<void()> CancellableWait::waker() const
{
    return [weak = std::weak_ptr<State>(m_state)] {
        if (auto state = weak.lock())
            state->finish(false);
    };
}

bool CancellableWait::ready() const
{
    return m_state->woken || m_token.isCancelled();
}

bool CancellableWait::suspend(std::coroutine_handle<> awaiting)
{
    if (m_state->woken || m_state->cancelled)
        return false;
    std::weak_ptr<State> weak = m_state;
    // Registered before the handle is stored: an already cancelled token runs the callback
    // right inside onCancel, which must not resume a coroutine that is still suspending.
    m_registration = m_token.onCancel([weak] {
        if (auto state = weak.lock())
            state->finish(true);
    });
    if (m_state->cancelled)
        return false;
    m_state->awaiting = awaiting;
    return true;
}

void CancellableWait::resume()
{
    m_registration.reset();
    if (m_state->cancelled || (!m_state->woken && m_token.isCancelled()))
        throw CancelledError();
}
