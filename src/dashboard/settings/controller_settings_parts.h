#pragma once

#include "dashboard/settings/leaderboard_access.h"
#include "dashboard/settings/settings_pane_parts.h"

#include <QObject>

class AppController;

// The Settings pane's parts taken from a controller: the controller itself (the push-to-talk
// key), its cloud key checks (cleanup) and the leaderboard access over it that the pane borrows;
// lives as long as the pane (parent it to the pane).
class ControllerSettingsParts : public QObject {
    Q_OBJECT

public:
    explicit ControllerSettingsParts(AppController &controller, QObject *parent = nullptr);

    SettingsPaneParts parts();

private:
    AppController &m_controller;
    ControllerLeaderboardAccess m_leaderboard;
};
