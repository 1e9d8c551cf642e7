#pragma once

#include "cleanup/rewrite_failure.h"

#include <exception>

// The failure a caller reports for an error thrown by a provider or a probe: cancellation
// gives `cancelled`, a RewriteFailureError its own case, a timed-out request `timeout`, and
// anything else `providerError`.
RewriteFailure rewriteFailureFor(std::exception_ptr error);
