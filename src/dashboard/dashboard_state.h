#pragma once

#include "dashboard/dashboard_pane.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class UsageCounters;

// The dashboard window's own state: which pane and tab are shown, which sheet or dialog is up,
// and the few flags its panes share. It lives as long as one dashboard window and starts from
// the same values for every new window. Main thread only. Visits to panes and tabs are counted
// here, and only while the window is on screen.
class DashboardState : public QObject {
    Q_OBJECT

public:
    DashboardState(UsageCounters &counters, QString leaderboardName, QObject *parent = nullptr);

    DashboardPane pane() const { return m_pane; }
    PersonalizeTab personalizeTab() const { return m_personalizeTab; }
    // Sets the pane (the same pane again changes and counts nothing).
    void selectPane(DashboardPane pane);
    void selectPersonalizeTab(PersonalizeTab tab);
    // Shows the Settings pane scrolled to the control of this object name, which takes the focus.
    void revealInSettings(const QString &control);
    // The control still to reveal once Settings is shown (then forgotten); empty: none.
    QString takeControlToReveal() { return std::exchange(m_controlToReveal, {}); }

    // The window came on screen: counts the pane shown (and its tab on Personalize).
    void appeared();
    void disappeared() { m_shown = false; }
    bool isShown() const { return m_shown; }

    bool showInterview() const { return m_showInterview; }
    void setShowInterview(bool value);
    bool showFeedback() const { return m_showFeedback; }
    void setShowFeedback(bool value);
    bool showShare() const { return m_showShare; }
    void setShowShare(bool value);
    bool showDeleteHistory() const { return m_showDeleteHistory; }
    void setShowDeleteHistory(bool value);
    bool isRefreshingLeaderboard() const { return m_isRefreshingLeaderboard; }
    void setRefreshingLeaderboard(bool value);
    bool menuBarIconVisible() const { return m_menuBarIconVisible; }
    void setMenuBarIconVisible(bool value);
    bool showCsat() const { return m_showCsat; }
    void setShowCsat(bool value);
    bool csatImpressionRecorded() const { return m_csatImpressionRecorded; }
    void setCsatImpressionRecorded(bool value) { m_csatImpressionRecorded = value; }
    std::optional<QDateTime> confettiStartedAt() const { return m_confettiStartedAt; }
    void setConfettiStartedAt(const std::optional<QDateTime> &value);

    // Drafts of the Settings pane, kept here so that they survive switching panes.
    QString apiKeyDraft;
    QString loadedAPIKey;
    QString leaderboardNameDraft;
    std::optional<QString> leaderboardNameValidationError;

signals:
    void paneChanged(DashboardPane pane);
    void personalizeTabChanged(PersonalizeTab tab);
    void showInterviewChanged();
    void showFeedbackChanged();
    void showShareChanged();
    void showDeleteHistoryChanged();
    void isRefreshingLeaderboardChanged();
    void menuBarIconVisibleChanged();
    void showCsatChanged();
    void confettiChanged();

private:
    void count(UsageEvent event);

    UsageCounters &m_counters;
    bool m_shown = false;
    DashboardPane m_pane = DashboardPane::home;
    PersonalizeTab m_personalizeTab = PersonalizeTab::dictionary;
    bool m_showInterview = false;
    bool m_showFeedback = false;
    bool m_showShare = false;
    bool m_showDeleteHistory = false;
    bool m_isRefreshingLeaderboard = false;
    bool m_menuBarIconVisible = true;
    bool m_showCsat = false;
    bool m_csatImpressionRecorded = false;
    std::optional<QDateTime> m_confettiStartedAt;
    QString m_controlToReveal;
};
