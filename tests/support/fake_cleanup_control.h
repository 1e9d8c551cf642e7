#pragma once

#include "cleanup/cleanup_control.h"

#include <QList>
#include <QMap>
#include <QPair>

// Dictation's cleanup as the AI cleanup settings and the tray see it, set by a test: every call is
// recorded, the stored keys, the keyring and whether on-device cleanup exists are the test's, and
// the published state changes when a test says.
class FakeCleanupControl : public CleanupControl {
    Q_OBJECT

public:
    using CleanupControl::CleanupControl;

    void checkCloudKey(Backend backend) override { checked << backend; }
    void saveCloudKey(const QString &key, Backend backend) override { saved << qMakePair(key, backend); }
    void handleIncompleteCloudKey(Backend backend) override { incomplete << backend; }
    QCoro::Task<std::optional<QString>> readStoredKey(Backend backend) const override
    {
        std::optional<QString> key;
        if (keys.contains(backend))
            key = keys.value(backend);
        co_return key;
    }
    std::shared_ptr<SecretStore> secretStore() const override { return keyring; }
    bool cloudChecking() const override { return m_checking; }
    std::optional<QString> cloudStatusMessage() const override { return m_message; }
    bool takeInProgress() const override { return m_busy; }
    void setAppRewriteMode(RewriteMode mode, const QString &appId) override { appModes << qMakePair(mode, appId); }
    void applyRecoveryIssue() override { ++recoveryIssuesApplied; }
    bool onDeviceRewriteAvailable() const override { return onDevice; }

    void setChecking(bool on)
    {
        m_checking = on;
        emit cloudCheckingChanged();
    }
    void setStatusMessage(std::optional<QString> message)
    {
        m_message = std::move(message);
        emit cloudStatusMessageChanged();
    }
    void setTakeInProgress(bool on)
    {
        m_busy = on;
        emit takeInProgressChanged();
    }

    QMap<Backend, QString> keys;
    std::shared_ptr<SecretStore> keyring;
    QList<Backend> checked;
    QList<QPair<QString, Backend>> saved;
    QList<Backend> incomplete;
    QList<QPair<RewriteMode, QString>> appModes;
    int recoveryIssuesApplied = 0;
    bool onDevice = false;

private:
    bool m_checking = false;
    std::optional<QString> m_message;
    bool m_busy = false;
};
