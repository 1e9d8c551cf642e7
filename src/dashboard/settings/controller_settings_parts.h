#pragma once

#include "cleanup/cleanup_control.h"
#include "dashboard/settings/leaderboard_access.h"
#include "dashboard/settings/settings_pane_parts.h"
#include "dictation/push_to_talk_listening.h"

#include <QObject>

class AnalyticsIdentityStore;
class AppController;
class UsageCounters;

// The cleanup settings' access of the running program: the controller's own operations.
class ControllerCleanupControl : public CleanupControl {
    Q_OBJECT

public:
    explicit ControllerCleanupControl(AppController &controller, QObject *parent = nullptr);

    void checkCloudKey(Backend backend) override;
    void saveCloudKey(const QString &key, Backend backend) override;
    void handleIncompleteCloudKey(Backend backend) override;
    QCoro::Task<std::optional<QString>> readStoredKey(Backend backend) const override;
    std::shared_ptr<SecretStore> secretStore() const override;
    bool cloudChecking() const override;
    std::optional<QString> cloudStatusMessage() const override;
    bool takeInProgress() const override;
    void setAppRewriteMode(RewriteMode mode, const QString &appId) override;

private:
    AppController &m_controller;
};

// The push-to-talk key of the running program: the controller's listener.
class ControllerPushToTalkListening : public PushToTalkListening {
public:
    explicit ControllerPushToTalkListening(AppController &controller)
        : m_controller(controller)
    {
    }

    void hotkeyChanged(Hotkey key) override;
    bool isListening() const override;
    std::optional<QDateTime> pausedUntil() const override;
    bool startListening() override;

private:
    AppController &m_controller;
};

// The Settings pane's parts taken from a controller, with the access objects over it that the
// pane borrows, and the community's parts the program's assembly lends; lives as long as the pane
// (parent it to the pane).
class ControllerSettingsParts : public QObject {
    Q_OBJECT

public:
    ControllerSettingsParts(AppController &controller, LeaderboardAccess &leaderboard, UsageCounters &counters,
                            AnalyticsIdentityStore &identity, QObject *parent = nullptr);

    SettingsPaneParts parts();

private:
    AppController &m_controller;
    ControllerCleanupControl m_cleanup;
    ControllerPushToTalkListening m_listening;
    LeaderboardAccess &m_leaderboard;
    UsageCounters &m_counters;
    AnalyticsIdentityStore &m_identity;
};
