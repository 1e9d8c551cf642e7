#pragma once

#include "cleanup/cleanup_control.h"
#include "cleanup/cloud_rewrite_gate.h"
#include "cleanup/rewrite_failure.h"
#include "cleanup/rewrite_recovery_issue.h"
#include "core/async/cancellation_token.h"
#include "core/async/task_handle.h"

#include <functional>
#include <memory>
#include <optional>

class CloudKeyHost;

// Cloud key checks and cleanup recovery. A cloud provider is trusted only after a live probe
// with its key and model succeeded; until then cleanup is paused and raw dictation goes on. A
// cleanup failure that means the provider's set-up is wrong pauses it the same way. Either raises
// the recovery issue, which stays until a check succeeds. The key store is another process, so
// reading and writing keys is awaited; the gate epoch, advanced synchronously by every operation,
// decides which operation's outcome still counts. The dictation controller owns one and lends it
// to the settings and the tray as their CleanupControl.
class CloudKeyCheck : public CleanupControl {
    Q_OBJECT
    Q_PROPERTY(bool cloudChecking READ cloudChecking NOTIFY cloudCheckingChanged)

public:
    // How keys are read, stored and checked, and whether an on-device model exists here.
    struct Access {
        // Where API keys live; without one no key can be read or stored.
        std::shared_ptr<SecretStore> secretStore;
        std::function<QCoro::Task<std::optional<QString>>(Backend)> keyRead;
        // Stores the key (an empty text deletes it); true only when reading it back agrees.
        std::function<QCoro::Task<bool>(QString key, Backend)> keyWrite;
        // Nothing when the key and model were accepted.
        std::function<QCoro::Task<std::optional<RewriteFailure>>(Backend, QString key, QString model)>
            validateCloudProvider;
        bool onDeviceRewriteAvailable = false;
    };

    CloudKeyCheck(CloudKeyHost &host, Access access, QObject *parent = nullptr);
    ~CloudKeyCheck() override;

    void checkCloudKey(Backend backend) override;
    void saveCloudKey(const QString &key, Backend backend) override;
    void handleIncompleteCloudKey(Backend backend) override;
    // The key stored for `backend`, as the key check reads it; for views that show it.
    QCoro::Task<std::optional<QString>> readStoredKey(Backend backend) const override;
    std::shared_ptr<SecretStore> secretStore() const override { return m_access.secretStore; }
    bool cloudChecking() const override { return m_cloudChecking; }
    std::optional<QString> cloudStatusMessage() const override { return m_cloudStatusMessage; }
    bool takeInProgress() const override;
    // Ignored for no application and for this program itself.
    void setAppRewriteMode(RewriteMode mode, const QString &appId) override;
    void applyRecoveryIssue() override;
    bool onDeviceRewriteAvailable() const override { return m_access.onDeviceRewriteAvailable; }

    // A take's cleanup on `backend` failed, under the gate the take's run started with. `current`:
    // the take is still the one dictation works on; else `kept`: its words wait in Review results.
    // A local provider that is gone is switched off; a set-up failure of a cloud provider pauses
    // it, while the gate still holds. Either raises the recovery issue; passing failures raise
    // nothing (they show in the take's notice).
    void handleRewriteFailure(RewriteFailure failure, Backend backend, CloudRewriteGate gate, bool current, bool kept);

    // The failure waiting for the user, if any.
    std::optional<RewriteRecoveryIssue> rewriteIssue() const { return m_rewriteIssue; }
    // Copied by a take's run when its cleanup starts.
    const CloudRewriteGate &cloudGate() const { return m_cloudGate; }
    // Told of each issue raised and of a check that set cleanup up again (the recovery panel).
    std::function<void(const RewriteRecoveryIssue &)> onRecoveryIssue;
    std::function<void()> onRecoveryResolved;

signals:
    void rewriteIssueChanged();

private:
    // Steps of the check's own tasks, run on the main thread when they resume.
    QCoro::Task<> validate(Backend backend, QString key, QString model, qint64 epoch, bool saveOnAccept, bool wasActive,
                           CancellationToken token);
    void applyValidation(Backend backend, qint64 epoch, bool wasActive, bool accepted, bool keyStored, bool keyOk,
                         std::optional<RewriteFailure> result);
    void reportMissingKey(Backend backend, qint64 epoch, RewriteFailure reason, const QString &message);

    // Published setters: each notifies on every assignment.
    void setRewriteIssue(const std::optional<RewriteRecoveryIssue> &value);
    void setCloudStatusMessage(const std::optional<QString> &value);
    void setCloudChecking(bool value);
    void saveSettings();

    CloudKeyHost &m_host;
    Access m_access;
    CloudRewriteGate m_cloudGate;
    std::optional<RewriteRecoveryIssue> m_rewriteIssue;
    std::optional<QString> m_cloudStatusMessage;
    bool m_cloudChecking = false;
    std::optional<TaskHandle> m_validationTask;
};
