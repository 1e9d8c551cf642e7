#pragma once

#include <stdexcept>

// Thrown out of an awaited operation whose cancellation token was cancelled.
// Callers that cancelled on purpose catch it and drop the work silently.
class CancelledError : public std::runtime_error {
public:
    CancelledError()
        : std::runtime_error("cancelled")
    {
    }
};
