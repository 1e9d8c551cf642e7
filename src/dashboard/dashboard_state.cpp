/*
 * Holds what one dashboard window shows and tells its listeners about changes. The setters here
 * ignore an unchanged value and store a new one before they signal, so a slot already reads the
 * new state. Pane and tab selections also count visits, but only between appeared() and
 * disappeared(); a selection made while hidden is counted by appeared() if it is still current.
 */
#include "dashboard/dashboard_state.h"

#include "settings/usage_counters.h"

DashboardState::DashboardState(UsageCounters &counters, QString leaderboardName, QObject *parent)
    : QObject(parent)
    , leaderboardNameDraft(std::move(leaderboardName))
    , m_counters(counters)
{
}

void DashboardState::count(UsageEvent event)
{
    m_counters.increment(event);
}

void DashboardState::revealInSettings(const QString &control)
{
    // Stored before the signal goes out, so that a listener of paneChanged can already fetch it
    // with takeControlToReveal().
    m_controlToReveal = control;
    // selectPane() ignores the current pane, so the signal is sent directly here; no visit is
    // counted for it.
    if (m_pane == DashboardPane::settings)
        emit paneChanged(m_pane); // shown again, at the control
    else
        selectPane(DashboardPane::settings);
}

void DashboardState::selectPane(DashboardPane pane)
{
    if (pane == m_pane)
        return;
    const DashboardPane old = m_pane;
    m_pane = pane;
    if (m_shown) {
        // History and Meetings share a counter: moving between them is no new visit.
        if (usageEvent(pane) != usageEvent(old))
            count(usageEvent(pane));
        // Entering Personalize counts twice, once for the pane and once for the tab it opens on,
        // since selectPersonalizeTab() does not run on this path.
        if (pane == DashboardPane::personalize)
            count(usageEvent(m_personalizeTab));
    }
    emit paneChanged(pane);
}

void DashboardState::selectPersonalizeTab(PersonalizeTab tab)
{
    if (tab == m_personalizeTab)
        return;
    m_personalizeTab = tab;
    if (m_shown)
        count(usageEvent(tab));
    emit personalizeTabChanged(tab);
}

void DashboardState::appeared()
{
    // Each call counts the current pane again, so a window that is hidden and shown again adds a
    // visit.
    m_shown = true;
    count(usageEvent(m_pane));
    if (m_pane == DashboardPane::personalize)
        count(usageEvent(m_personalizeTab));
}

// Defines one setter per flag. The early return keeps a repeated value from signalling, which also
// stops two views that set each other's flag from looping.
#define VNT_DASHBOARD_FLAG(setter, member, signal)                                                                     \
    void DashboardState::setter(bool value)                                                                            \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit signal();                                                                                                 \
    }

VNT_DASHBOARD_FLAG(setShowInterview, m_showInterview, showInterviewChanged)
VNT_DASHBOARD_FLAG(setShowFeedback, m_showFeedback, showFeedbackChanged)
VNT_DASHBOARD_FLAG(setShowShare, m_showShare, showShareChanged)
VNT_DASHBOARD_FLAG(setShowDeleteHistory, m_showDeleteHistory, showDeleteHistoryChanged)
VNT_DASHBOARD_FLAG(setRefreshingLeaderboard, m_isRefreshingLeaderboard, isRefreshingLeaderboardChanged)
VNT_DASHBOARD_FLAG(setMenuBarIconVisible, m_menuBarIconVisible, menuBarIconVisibleChanged)
VNT_DASHBOARD_FLAG(setShowCsat, m_showCsat, showCsatChanged)

#undef VNT_DASHBOARD_FLAG

void DashboardState::setConfettiStartedAt(const std::optional<QDateTime> &value)
{
    // Clearing an already empty value is silent, so a late clearing timer causes no second signal.
    if (m_confettiStartedAt == value)
        return;
    m_confettiStartedAt = value;
    emit confettiChanged();
}
