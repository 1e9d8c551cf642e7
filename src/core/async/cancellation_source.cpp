/*
 * Forwards to one shared state; a child source also registers its own cancel on the parent's
 * token.
 */
#include "core/async/cancellation_source.h"

#include "core/async/cancellation_state.h"

CancellationSource::CancellationSource()
    : m_state(std::make_shared<Async::detail::CancellationState>())
{
}

CancellationSource::CancellationSource(const CancellationToken &parent)
    : CancellationSource()
{
    // Weak, so the parent's callback list does not keep an abandoned child alive.
    std::weak_ptr<Async::detail::CancellationState> child = m_state;
    // An already cancelled parent runs this at once, so the child starts out cancelled.
    auto registration = std::make_shared<CancellationToken::Registration>(parent.onCancel([child] {
        if (auto state = child.lock())
            state->cancel();
    }));
    m_state->setParentLink([registration] { registration->reset(); });
}

CancellationToken CancellationSource::token() const
{
    return CancellationToken(m_state);
}

bool CancellationSource::isCancelled() const
{
    return m_state->isCancelled();
}

void CancellationSource::cancel()
{
    m_state->cancel();
}
