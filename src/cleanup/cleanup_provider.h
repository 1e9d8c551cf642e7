#pragma once

#include "core/async/cancellation_token.h"
#include "settings/rewrite_mode.h"
#include "settings/settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// One cleanup backend. A provider is built for one take and holds no state between takes.
class CleanupProvider {
public:
    virtual ~CleanupProvider() = default;

    // The rewritten text. Throws RewriteFailureError, TransportError, CancelledError (when
    // `token` is cancelled), or whatever else the backend raised.
    virtual QCoro::Task<QString> rewrite(QString text, Settings::Style style, QString reference, RewriteMode mode,
                                         CancellationToken token)
        = 0;
};

// Calls the provider with the values unchanged; keeps the provider alive while it works.
QCoro::Task<QString> cleanupWithProvider(std::shared_ptr<CleanupProvider> provider, QString text, Settings::Style style,
                                         QString reference, RewriteMode mode, CancellationToken token = {});
