#pragma once

#include "cleanup/cleanup_provider.h"

// The on-device language model. Linux offers none, so this provider reports itself
// unavailable and the take keeps the original words.
class NativeRewrite : public CleanupProvider {
public:
    // Whether an on-device model can be used on this computer.
    static bool isAvailable();

    QCoro::Task<QString> rewrite(QString text, Settings::Style style, QString reference, RewriteMode mode,
                                 CancellationToken token) override;
};
