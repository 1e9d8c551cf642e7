#pragma once

#include "cleanup/rewrite_failure.h"

// The cleanup failures that mean a cloud provider's set-up is wrong (key, access, credits, model,
// request, key storage): they pause that provider until the user fixes it. Every other failure
// leaves cleanup on and shows only in the take's notice.
inline bool isPausingFailure(RewriteFailure failure)
{
    switch (failure) {
    case RewriteFailure::missingKey:
    case RewriteFailure::invalidKey:
    case RewriteFailure::accessDenied:
    case RewriteFailure::insufficientCredits:
    case RewriteFailure::invalidModel:
    case RewriteFailure::badRequest:
    case RewriteFailure::storageUnavailable:
        return true;
    default:
        return false;
    }
}
