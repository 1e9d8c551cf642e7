#pragma once

#include "shell/tray_menu_sources.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class RewriteModeMenu;
class StatusIconAnimator;

// The tray icon and its menu. The menu is rebuilt from dictation's published state each
// time it opens, so every text, check mark and visibility follows that state. Desktops without a
// tray reach the same menu from the dashboard window.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    using OpenWindow = std::function<void(const QString &identifier)>;

    TrayMenu(TrayMenuSources sources, StatusIconAnimator &icon, std::function<void()> showOnboarding,
             OpenWindow openWindow, QObject *parent = nullptr);
    ~TrayMenu() override;

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    void rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addHotkeyMenu();
    void addDesktopSupportMenu();
    void addModelMenu();
    void addCleanupMenu();
    void updateIcon();
    void updateModelLine();
    // The model line's status: the preparation's, or that the selected model failed to download.
    QString modelStatus() const;

    TrayMenuSources m_sources;
    StatusIconAnimator &m_icon;
    std::function<void()> m_showOnboarding;
    OpenWindow m_openWindow;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray;
    RewriteModeMenu *m_rewriteModes = nullptr;
    QPointer<QMenu> m_modelMenu;
};
