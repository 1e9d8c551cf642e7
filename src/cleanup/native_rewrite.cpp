/*
 * A provider without a model behind it: every rewrite ends in an `unavailable` failure.
 */
#include "cleanup/native_rewrite.h"

#include "cleanup/rewrite_failure.h"

bool NativeRewrite::isAvailable()
{
    return false;
}

QCoro::Task<QString> NativeRewrite::rewrite(QString, Settings::Style, QString, RewriteMode, CancellationToken)
{
    // The co_return below is never reached, but it makes this a coroutine, so the error surfaces
    // when the task is awaited and not at the call.
    throw RewriteFailureError(RewriteFailure::unavailable);
    co_return QString();
}
