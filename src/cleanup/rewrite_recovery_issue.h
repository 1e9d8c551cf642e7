#pragma once

#include "cleanup/rewrite_failure.h"
#include "settings/backend.h"

#include <QString>
#include <QUuid>

// The name of a provider as it appears inside the advice texts.
QString providerDisplayName(Backend backend);

// One failed cleanup waiting for the user. Its texts are shown verbatim by the recovery
// panel, the menu and the settings pane.
struct RewriteRecoveryIssue {
    QUuid id;
    Backend backend = Backend::none;
    RewriteFailure reason = RewriteFailure::providerError;
    bool paused = false;

    // A new issue with a fresh identifier.
    static RewriteRecoveryIssue make(Backend backend, RewriteFailure reason, bool paused);

    QString title() const;
    QString detail() const;

    bool operator==(const RewriteRecoveryIssue &) const = default;
};
