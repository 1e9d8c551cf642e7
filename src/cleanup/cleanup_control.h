#pragma once

#include "settings/backend.h"
#include "settings/rewrite_mode.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SecretStore;

// What the AI cleanup settings and the tray ask of dictation's cleanup: check a provider and its
// stored key, check or remove a newly entered key, take back a key that is being edited, read the
// stored key to show it, the state the check publishes, whether a take is under way (no check
// starts during one), the rewrite mode kept for one application, the fix of a paused cleanup and
// whether on-device cleanup can run here. The controller's cloud key check (CloudKeyCheck)
// answers in the program.
class CleanupControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Makes `backend` the chosen one and, for a cloud provider, checks its stored key.
    virtual void checkCloudKey(Backend backend) = 0;
    // Checks a newly entered key, or removes the stored one when the text is blank.
    virtual void saveCloudKey(const QString &key, Backend backend) = 0;
    // The key field no longer holds the key last checked.
    virtual void handleIncompleteCloudKey(Backend backend) = 0;
    virtual QCoro::Task<std::optional<QString>> readStoredKey(Backend backend) const = 0;
    // The keyring the keys are read from, asked directly to tell a locked or missing one.
    virtual std::shared_ptr<SecretStore> secretStore() const = 0;

    virtual bool cloudChecking() const = 0;
    virtual std::optional<QString> cloudStatusMessage() const = 0;
    // Recording or working on a take.
    virtual bool takeInProgress() const = 0;

    // `automatic` is stored too: it is how an override is cleared.
    virtual void setAppRewriteMode(RewriteMode mode, const QString &appId) = 0;

    // Raises the recovery issue of the paused cloud provider again, when one is paused.
    virtual void applyRecoveryIssue() = 0;
    // Whether an on-device language model exists here (never on Linux).
    virtual bool onDeviceRewriteAvailable() const = 0;

signals:
    void cloudCheckingChanged();
    void cloudStatusMessageChanged();
    void takeInProgressChanged();
};
