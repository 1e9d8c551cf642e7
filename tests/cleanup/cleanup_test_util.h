/*
 * Runs a cleanup coroutine in the background and records how it ended, so that a test can wait for
 * it and then ask about the outcome. Starting a task creates a shared result and hands it to a
 * detached coroutine, which stores either the text or the exception. The query methods rethrow the
 * stored exception to learn its type.
 */
#pragma once

#include "cleanup/http_transport.h"
#include "cleanup/rewrite_failure_mapping.h"
#include "core/async/cancelled_error.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// What an awaited cleanup call ended with, for assertions.
struct CallResult {
    // Becomes true after success and failure alike; until then text and error are both empty.
    bool done = false;
    std::optional<QString> text;
    std::exception_ptr error;

    bool isCancelledError() const { return thrown<CancelledError>(); }
    bool isTransportError() const { return thrown<TransportError>(); }
    bool isTransportTimeout() const
    {
        // An exception_ptr can only be examined by rethrowing it. With no error, or one of another
        // type, control falls through to false.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const TransportError &e) {
            return e.isTimeout();
        } catch (...) {
        }
        return false;
    }
    std::optional<RewriteFailure> failure() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const RewriteFailureError &e) {
            return e.failure();
        } catch (...) {
        }
        return std::nullopt;
    }
    // The failure the controller would report for this outcome.
    std::optional<RewriteFailure> mapped() const
    {
        return error ? std::optional(rewriteFailureFor(error)) : std::nullopt;
    }

private:
    template <typename E>
    bool thrown() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Runs the task detached and fills `result` when it ends.
inline QCoro::Task<> capture(QCoro::Task<QString> task, std::shared_ptr<CallResult> result)
{
    try {
        result->text = co_await std::move(task);
    } catch (...) {
        result->error = std::current_exception();
    }
    // Set last, so a test that sees it true finds the outcome already stored.
    result->done = true;
}

inline std::shared_ptr<CallResult> start(QCoro::Task<QString> task)
{
    // Shared with the coroutine, so the result outlives a test that stops waiting early.
    auto result = std::make_shared<CallResult>();
    capture(std::move(task), result);
    return result;
}
