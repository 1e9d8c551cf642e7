#pragma once

#include "dashboard/ui/dashboard_context.h"

#include "dashboard/dashboard_pane.h"

class Dot;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QMenu;
class QPushButton;
class RoundedBox;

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
    // A pane row's parts that show whether it is the chosen one.
    struct PaneRow {
        DashboardPane pane;
        QPushButton *button;
        RoundedBox *box;
        Dot *dot;
        QLabel *title;
    };
    // The parts of the update footer that follow the updater and the recording.
    struct Footer {
        Dot *dot = nullptr;
        QLabel *status = nullptr;
        QPushButton *check = nullptr;
        QPushButton *update = nullptr;
        QLabel *lastCheck = nullptr;
    };

    PaneRow row(const QString &title, bool action, const QString &name);
    void addPaneRow(DashboardPane pane, const QString &title);
    // The chosen pane and the footer change in place, so the row the keyboard is on stays the
    // same object for assistive technology and keeps the focus.
    void showChosenPane();
    void showUpdateStatus();
    QWidget *updateFooter();

    DashboardContext &m_context;
    QMenu *m_trayMenu;
    QButtonGroup *m_paneRows;
    QList<PaneRow> m_rows;
    Footer m_footer;
};
