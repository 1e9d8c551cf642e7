#pragma once

#include "dashboard/dashboard_sources.h"
#include "dashboard/ui/dashboard_look.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class DashboardState;
class DesktopAppearance;
class DictationPasteboard;
class HistoryCopyFeedback;
class UpdaterController;
struct DashboardContext;

// Views that other parts of the program supply and the dashboard hosts. Each is optional: a
// view that is not supplied leaves its place empty (its pane shows nothing, its button opens
// nothing). A close action given to a view makes the dashboard take it down again.
struct DashboardHostedViews {
    using Pane = std::function<QWidget *(DashboardContext &context, QWidget *parent)>;
    using Sheet = std::function<QWidget *(DashboardContext &context, std::function<void()> close, QWidget *parent)>;

    Pane settingsPane; // the Settings pane's cards, under the dashboard's page header
    Pane stylesTab; // content of the Personalize card on the Styles tab
    Pane knowMeTab; // content of the Personalize card on the Know Me tab
    Pane meetingsView; // fills the content column on the Meetings pane
    Sheet knowMeInterview; // shown as a sheet while DashboardState::showInterview
    Sheet feedbackSheet; // shown as a sheet while DashboardState::showFeedback
    Sheet shareSheet; // shown as a sheet while DashboardState::showShare
    Sheet csatCard; // the satisfaction card in the bottom-right corner; an int property
                    // "overlayMargin" says how far its drawn edge lies inside the widget
    // The confetti burst started at the given moment, laid over the whole window.
    std::function<QWidget *(DashboardContext &context, const QDateTime &startedAt, QWidget *parent)> confetti;
};

// What every pane of the dashboard works with: the sources the program lends it, and what the
// dashboard window owns (the state, the copy mark and this context).
struct DashboardContext : DashboardSources {
    DashboardState &state;
    DesktopAppearance *appearance; // none: light, with motion
    UpdaterController *updater; // none: no update footer buttons
    DictationPasteboard &pasteboard;
    HistoryCopyFeedback &copyFeedback;
    const DashboardHostedViews &hosted;
    // Whether the tray icon can be seen (none: there is no tray).
    std::function<bool()> trayIconVisible;

    bool dark() const;
    bool reduceMotion() const;
    Look look() const { return Look::of(dark()); }
};
