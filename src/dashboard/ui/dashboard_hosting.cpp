#include "dashboard/ui/dashboard_hosting.h"

#include "community/ui/confetti_burst.h"
#include "community/ui/csat_view.h"
#include "community/ui/feedback_view.h"
#include "community/ui/share_view.h"
#include "dashboard/dashboard_sources.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/settings/settings_pane_parts.h"
#include "dashboard/ui/personalize_tabs.h"
#include "dashboard/ui/settings_pane.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "meetings/ui/meetings_view.h"
#include "onboarding/ui/know_me_interview_sheet.h"
#include "settings/usage_counters.h"

namespace DashboardHosting {

DashboardHostedViews standardViews(const DashboardSources &sources, MeetingWork &meetingOperations,
                                   MeetingStore &meetings, const SettingsPaneParts &settingsParts)
{
    DashboardHostedViews views;
    views.settingsPane = [settingsParts](DashboardContext &context, QWidget *parent) -> QWidget * {
        SettingsPane::Services services;
        services.updater = context.updater;
        services.pageHeader = false; // the dashboard draws it
        auto *pane = new SettingsPane(settingsParts, context.appearance, services, parent);
        QObject::connect(pane, &SettingsPane::deleteHistoryRequested, &context.state,
                         [state = &context.state] { state->setShowDeleteHistory(true); });
        return pane;
    };
    views.stylesTab = [styles = &sources.styles, counters = &sources.counters](DashboardContext &context,
                                                                               QWidget *parent) -> QWidget * {
        return new StylesTab(*styles, *counters, context.appearance, parent);
    };
    views.knowMeTab = [profile = &sources.profile, counters = &sources.counters](DashboardContext &context,
                                                                                 QWidget *parent) -> QWidget * {
        auto *tab = new KnowMeTab(*profile, *counters, context.appearance, parent);
        QObject::connect(tab, &KnowMeTab::interviewRequested, &context.state,
                         [state = &context.state] { state->setShowInterview(true); });
        return tab;
    };
    views.knowMeInterview
        = [profile = &sources.profile, dictionary = &sources.dictionary, counters = &sources.counters](
              DashboardContext &context, std::function<void()> close, QWidget *parent) -> QWidget * {
        // The interview is its own dialog elsewhere (onboarding); here it is the content of the
        // dashboard's sheet, which closes when the interview ends either way.
        auto *interview = new KnowMeInterviewSheet(*profile, *dictionary, *counters, context.dark(), parent);
        interview->setWindowFlags(Qt::Widget);
        QObject::connect(interview, &QDialog::finished, interview, [close = std::move(close)] { close(); });
        return interview;
    };
    views.meetingsView = [operations = &meetingOperations, store = &meetings](DashboardContext &context,
                                                                              QWidget *parent) -> QWidget * {
        auto *view = new MeetingsView(*operations, *store, context.appearance, MeetingsViewServices::live(), parent);
        // Its minimum is that of a window of its own; inside the dashboard's column it takes the
        // column's width, or it would run past the window's right edge at the dashboard's minimum,
        // and the column's height less what the survey card takes, or the card would cover it.
        view->setMinimumSize(0, 0);
        return view;
    };
    views.feedbackSheet = [history = &sources.history, settings = &sources.settings, counters = &sources.counters](
                              DashboardContext &context, std::function<void()> close, QWidget *parent) -> QWidget * {
        return new FeedbackView(*history, *settings, *counters, std::move(close), context.appearance, parent);
    };
    views.shareSheet = [settings = &sources.settings, counters = &sources.counters,
                        referrals = sources.community.referrals, identity = &sources.identity](
                           DashboardContext &context, std::function<void()> close, QWidget *parent) -> QWidget * {
        return new ShareView(*settings, *counters, std::move(close), *referrals, *identity, context.appearance, parent);
    };
    views.csatCard = [community = sources.community](DashboardContext &context, std::function<void()> close,
                                                     QWidget *parent) -> QWidget * {
        auto *card = new CsatView(community, std::move(close), context.appearance, parent);
        // The card's shadow lies outside its edge; the dashboard places the edge.
        card->setProperty("overlayMargin", CsatView::shadowMargin);
        return card;
    };
    views.confetti = [](DashboardContext &, const QDateTime &startedAt, QWidget *parent) -> QWidget * {
        return new ConfettiBurst(startedAt, parent);
    };
    return views;
}

} // namespace DashboardHosting
