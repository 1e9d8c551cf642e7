#pragma once

#include "core/async/cancelled_error.h"

#include <exception>

// Whether `error` is a CancelledError: a cancel someone asked for, not a failure to report.
inline bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}
