/*
 * Awaits the provider's rewrite inside a coroutine whose frame owns the shared_ptr, so the
 * provider outlives the suspension. Exceptions pass through to the caller.
 */
#include "cleanup/cleanup_provider.h"

QCoro::Task<QString> cleanupWithProvider(std::shared_ptr<CleanupProvider> provider, QString text, Settings::Style style,
                                         QString reference, RewriteMode mode, CancellationToken token)
{
    auto rewriting = provider->rewrite(std::move(text), style, std::move(reference), mode, std::move(token));
    QString rewritten = co_await rewriting;
    co_return rewritten;
}
