#pragma once

#include "dashboard/ui/dashboard_context.h"

class QButtonGroup;
class QMenu;

// The left column: product header, one row per pane, Feedback and Share, the Leaderboard row,
// the tray menu on desktops without a tray, and the update footer at the bottom.
class DashboardSidebar : public RebuildingView {
    Q_OBJECT

public:
    static constexpr int width = 212;

    // `trayMenu` (may be none) is offered in the sidebar while the desktop shows no tray.
    DashboardSidebar(DashboardContext &context, QMenu *trayMenu, QWidget *parent = nullptr);

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *row(const QString &title, bool selected, bool action, const QString &name);
    QWidget *updateFooter();

    DashboardContext &m_context;
    QMenu *m_trayMenu;
    QButtonGroup *m_paneRows;
};
