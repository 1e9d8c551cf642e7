#pragma once

#include "community/community_access.h"
#include "dashboard/dashboard_sources.h"
#include "dashboard/settings/settings_pane_parts.h"
#include "dictation/app_controller_services.h"
#include "onboarding/onboarding_access.h"
#include "settings/settings.h"
#include "shell/tray_menu_sources.h"

#include <memory>

class AnalyticsClient;
class AnalyticsIdentityStore;
class AnalyticsLeaderboardAccess;
class AppController;
class DictionaryStore;
class HistoryStore;
class LeaderboardAccess;
class MeetingStore;
class ProfileStore;
class ReferralClient;
class SnippetStore;
class StyleStore;
class UsageCounters;

// The program wired together, once, at start: the meeting library, the stores loaded from the
// data folder and the community clients, then the dictation controller, which is handed the
// stores its takes write and makes the meeting operations over its transcriber, and the usage
// upload tied to its takes. The program and the test rigs build the same thing through it; each
// view is then handed what it uses from here: the stores and the clients come from the assembly,
// never through the controller.
class AppAssembly {
public:
    AppAssembly(const Settings &settings, AppControllerServices services);
    ~AppAssembly();

    AppController &controller() const { return *m_controller; }
    MeetingStore &meetingStore() const { return *m_meetingStore; }
    ProfileStore &profileStore() const { return *m_profileStore; }
    DictionaryStore &dictionaryStore() const { return *m_dictionaryStore; }
    SnippetStore &snippetStore() const { return *m_snippetStore; }
    StyleStore &styleStore() const { return *m_styleStore; }
    HistoryStore &historyStore() const { return *m_historyStore; }
    AnalyticsIdentityStore &analyticsIdentity() const { return *m_analyticsIdentity; }
    UsageCounters &usageCounters() const { return *m_usageCounters; }
    AnalyticsClient &analyticsClient() const { return *m_analyticsClient; }
    ReferralClient &referralClient() const { return *m_referralClient; }
    // What the Privacy card asks of the analytics client.
    LeaderboardAccess &leaderboardAccess() const;

    // What the usage upload and the survey read, and what the community's views work with.
    UsageSources usageSources() const;
    CommunityAccess communityAccess() const;
    // What the dashboard's panes show and change.
    DashboardSources dashboardSources() const;
    // What the first-run window works with.
    OnboardingAccess onboardingAccess() const;
    // What the Settings pane and the tray menu work with: the controller as the interfaces it
    // answers itself, the parts it owns, and the stores.
    SettingsPaneParts settingsPaneParts() const;
    TrayMenuSources trayMenuSources() const;

private:
    // In the order they are built: the stores and clients, then the controller and what reads
    // them for views. The destructor ends the controller first, so that its runs finish while the
    // stores and clients they write to are still there.
    std::unique_ptr<MeetingStore> m_meetingStore;
    std::unique_ptr<ProfileStore> m_profileStore;
    std::unique_ptr<DictionaryStore> m_dictionaryStore;
    std::unique_ptr<SnippetStore> m_snippetStore;
    std::unique_ptr<StyleStore> m_styleStore;
    std::unique_ptr<HistoryStore> m_historyStore;
    std::unique_ptr<AnalyticsIdentityStore> m_analyticsIdentity;
    std::unique_ptr<UsageCounters> m_usageCounters;
    std::unique_ptr<AnalyticsClient> m_analyticsClient;
    std::unique_ptr<ReferralClient> m_referralClient;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<AnalyticsLeaderboardAccess> m_leaderboardAccess;
};
