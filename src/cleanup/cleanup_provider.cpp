#include "cleanup/cleanup_provider.h"

QCoro::Task<QString> cleanupWithProvider(std::shared_ptr<CleanupProvider> provider, QString text, Settings::Style style,
                                         QString reference, RewriteMode mode, CancellationToken token)
{
    co_return co_await provider->rewrite(std::move(text), style, std::move(reference), mode, std::move(token));
}
