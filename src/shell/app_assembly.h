#pragma once

#include "community/community_access.h"
#include "dictation/app_controller_services.h"
#include "onboarding/onboarding_access.h"
#include "settings/settings.h"

#include <memory>

class AnalyticsClient;
class AnalyticsIdentityStore;
class AppController;
class DictionaryStore;
class HistoryStore;
class MeetingStore;
class ProfileStore;
class ReferralClient;
class SnippetStore;
class StyleStore;
class UsageCounters;

// The program wired together, once, at start: the meeting library, the stores loaded from the
// data folder and the community clients, then the dictation controller, which is handed them and
// makes the meeting operations over its transcriber, and the usage upload tied to its takes. The
// program and the test rigs build the same thing through it; each view is then handed what it
// uses from here.
class AppAssembly {
public:
    AppAssembly(const Settings &settings, AppControllerServices services);
    ~AppAssembly();

    AppController &controller() const { return *m_controller; }
    AnalyticsIdentityStore &analyticsIdentity() const { return *m_analyticsIdentity; }
    AnalyticsClient &analyticsClient() const { return *m_analyticsClient; }
    ReferralClient &referralClient() const { return *m_referralClient; }

    // What the usage upload and the survey read, and what the community's views work with.
    UsageSources usageSources() const;
    CommunityAccess communityAccess() const;
    // What the first-run window works with.
    OnboardingAccess onboardingAccess() const;

private:
    // In the order they are built: the controller last, so that it ends first and its runs
    // finish while the stores and clients they write to are still there.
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
};
