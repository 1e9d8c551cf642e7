#pragma once

#include <QWidget>

class QMenu;

// The "dashboard" window (1000 × 768). Its panes come later; for now it says what Vantelo is
// doing and carries the tray menu, so desktops without a tray still reach every action.
class DashboardWindow : public QWidget {
    Q_OBJECT

public:
    explicit DashboardWindow(QMenu *menu, QWidget *parent = nullptr);
};
