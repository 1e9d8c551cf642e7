#pragma once

#include "cleanup/cleanup_provider.h"

// Stands for cleanup being switched off: always refuses with `off`.
class PassthroughCleanup : public CleanupProvider {
public:
    QCoro::Task<QString> rewrite(QString text, Settings::Style style, QString reference, RewriteMode mode,
                                 CancellationToken token) override;
};
