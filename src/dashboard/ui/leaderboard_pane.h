#pragma once

#include "core/async/task_handle.h"
#include "dashboard/ui/dashboard_context.h"

// The Leaderboard pane: where the user stands among everybody who shares anonymous usage.
// While it is shown it refreshes the standings once, and again whenever sharing is switched.
class LeaderboardPane : public RebuildingView {
    Q_OBJECT

public:
    explicit LeaderboardPane(DashboardContext &context, QWidget *parent = nullptr);
    ~LeaderboardPane() override;

    // The refresh bound to this showing of the pane (finished when none runs).
    const TaskHandle &paneTask() const { return m_task; }

protected:
    void rebuild() override;

private:
    void restartTask();
    QWidget *board();

    DashboardContext &m_context;
    bool m_sharing;
    TaskHandle m_task;
};
