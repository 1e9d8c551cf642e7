/*
 * Hooks callbacks onto the shared cancel state: onCancel gets an id from it, and the returned
 * Registration gives that id back on reset or destruction.
 */
#include "core/async/cancellation_token.h"

#include "core/async/cancellation_state.h"
#include "core/async/cancelled_error.h"

CancellationToken::Registration::Registration(std::weak_ptr<Async::detail::CancellationState> state, std::uint64_t id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancellationToken::Registration::Registration(Registration &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(other.m_id)
{
    // Id 0 means nothing to remove, so the moved-from handle's destructor leaves the callback
    // registered.
    other.m_id = 0;
}

CancellationToken::Registration &CancellationToken::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        // Unregisters the callback held so far; overwriting its id would leave it with no handle
        // to remove it.
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancellationToken::Registration::~Registration()
{
    reset();
}

void CancellationToken::Registration::reset()
{
    if (m_id != 0) {
        if (auto state = m_state.lock())
            state->remove(m_id);
    }
    m_id = 0;
    m_state.reset();
}

CancellationToken::CancellationToken(std::shared_ptr<Async::detail::CancellationState> state)
    : m_state(std::move(state))
{
}

bool CancellationToken::isCancelled() const
{
    return m_state && m_state->isCancelled();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    // Copied, not moved: when add returns 0, the callback is still needed for the direct call
    // below.
    const auto id = m_state->add(callback);
    if (id == 0) {
        callback();
        return {};
    }
    return Registration(m_state, id);
}
