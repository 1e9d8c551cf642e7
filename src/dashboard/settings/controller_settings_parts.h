#pragma once

#include "cleanup/cleanup_control.h"
#include "dashboard/settings/leaderboard_access.h"
#include "dashboard/settings/settings_pane_parts.h"
#include "dictation/push_to_talk_listening.h"

#include <QObject>

class AnalyticsIdentityStore;
class AppController;
class UsageCounters;

// The Settings pane's parts taken from a controller (the push-to-talk key, its cloud key checks)
// and the community's parts the program's assembly lends; lives as long as the pane
// (parent it to the pane).
class ControllerSettingsParts : public QObject {
    Q_OBJECT

public:
    ControllerSettingsParts(AppController &controller, LeaderboardAccess &leaderboard, UsageCounters &counters,
                            AnalyticsIdentityStore &identity, QObject *parent = nullptr);

    SettingsPaneParts parts();

private:
    AppController &m_controller;
    LeaderboardAccess &m_leaderboard;
    UsageCounters &m_counters;
    AnalyticsIdentityStore &m_identity;
};
