/*
 * Gives failed cleanup one fixed set of reasons, a text form for each and an exception to carry
 * them. Code that fails throws the exception with a reason; code that catches it reads the reason
 * back through `failure()` and has no need to look at the message.
 */
#pragma once

#include "core/raw_value.h"

#include <exception>

// The outcome of a failed cleanup request. Thrown (as RewriteFailureError) by providers.
enum class RewriteFailure {
    off,
    missingKey,
    invalidKey,
    accessDenied,
    insufficientCredits,
    invalidModel,
    badRequest,
    rateLimited,
    unavailable,
    contextOverflow,
    timeout,
    providerError,
    malformedResponse,
    storageUnavailable,
    suspiciousOutput,
    cancelled,
};

template <>
struct RawValueTable<RewriteFailure> {
    // Holds one entry for each enumerator. A new reason needs its line here and a larger size, as
    // 17 entries in an array of 16 do not compile.
    static constexpr std::array<RawValueEntry<RewriteFailure>, 16> entries{{
        {RewriteFailure::off, u"off"},
        {RewriteFailure::missingKey, u"missingKey"},
        {RewriteFailure::invalidKey, u"invalidKey"},
        {RewriteFailure::accessDenied, u"accessDenied"},
        {RewriteFailure::insufficientCredits, u"insufficientCredits"},
        {RewriteFailure::invalidModel, u"invalidModel"},
        {RewriteFailure::badRequest, u"badRequest"},
        {RewriteFailure::rateLimited, u"rateLimited"},
        {RewriteFailure::unavailable, u"unavailable"},
        {RewriteFailure::contextOverflow, u"contextOverflow"},
        {RewriteFailure::timeout, u"timeout"},
        {RewriteFailure::providerError, u"providerError"},
        {RewriteFailure::malformedResponse, u"malformedResponse"},
        {RewriteFailure::storageUnavailable, u"storageUnavailable"},
        {RewriteFailure::suspiciousOutput, u"suspiciousOutput"},
        {RewriteFailure::cancelled, u"cancelled"},
    }};
};

// The exception that carries a RewriteFailure through asynchronous calls.
class RewriteFailureError : public std::exception {
public:
    explicit RewriteFailureError(RewriteFailure failure)
        : m_failure(failure)
    {
    }
    RewriteFailure failure() const { return m_failure; }
    // The same text for every reason, so a log of `what()` alone does not tell them apart.
    const char *what() const noexcept override { return "rewrite failure"; }

private:
    RewriteFailure m_failure;
};
