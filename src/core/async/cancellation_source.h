#pragma once

#include "core/async/cancellation_token.h"

#include <memory>

// The owner's side of a cancellation token. Copies share one state. The thread that creates
// the source owns it: cancel callbacks always run there.
class CancellationSource {
public:
    CancellationSource();
    // A linked child: cancelled whenever `parent` is, and also on its own.
    explicit CancellationSource(const CancellationToken &parent);

    CancellationToken token() const;
    bool isCancelled() const;
    // Idempotent. Called on the owning thread, every callback has run when it returns.
    void cancel();

private:
    std::shared_ptr<Async::detail::CancellationState> m_state;
};
