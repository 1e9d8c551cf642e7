#pragma once

#include "cleanup/rewrite_app_target.h"
#include "settings/rewrite_mode.h"
#include "settings/settings.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class RewriteTargetTracker;

// The part of the tray menu that tells which rewrite mode cleanup uses for the application the
// user works in, and sets that application's own mode: a line with the mode in force and a
// submenu of modes. It follows the target tracker and the settings.
class RewriteModeMenu : public QObject {
    Q_OBJECT

public:
    using SettingsSource = std::function<Settings()>;
    using SetAppRewriteMode = std::function<void(RewriteMode mode, const QString &appId)>;

    RewriteModeMenu(RewriteTargetTracker *tracker, SettingsSource settings, SetAppRewriteMode setAppRewriteMode,
                    QObject *parent = nullptr);

    // Appends the line and the submenu to `menu`; they are rebuilt whenever `menu` is about to
    // show and whenever the target changes.
    void addTo(QMenu *menu);
    // Rebuilds the entries, e.g. after a settings change.
    void rebuild();

    QAction *modeLine() const { return m_line; }
    QMenu *submenu() const { return m_submenu; }

    static QString modeLineText(const std::optional<RewriteAppTarget> &target, const Settings &settings);
    static QString submenuTitle(const std::optional<RewriteAppTarget> &target);

private:
    QPointer<RewriteTargetTracker> m_tracker;
    SettingsSource m_settings;
    SetAppRewriteMode m_setAppRewriteMode;
    QPointer<QAction> m_line;
    QPointer<QMenu> m_submenu;
};
