/*
 * Never returns text: the unreachable `co_return` makes this a coroutine, so `off` surfaces when
 * the task is awaited.
 */
#include "cleanup/passthrough_cleanup.h"

#include "cleanup/rewrite_failure.h"

QCoro::Task<QString> PassthroughCleanup::rewrite(QString, Settings::Style, QString, RewriteMode, CancellationToken)
{
    throw RewriteFailureError(RewriteFailure::off);
    co_return QString();
}
