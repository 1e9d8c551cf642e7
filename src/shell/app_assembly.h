#pragma once

#include "community/community_access.h"
#include "dictation/app_controller_services.h"
#include "onboarding/onboarding_access.h"
#include "settings/settings.h"

#include <memory>

class AnalyticsClient;
class AnalyticsIdentityStore;
class AppController;
class ReferralClient;

// The program wired together, once, at start: the dictation controller (with the stores it
// writes) and the community objects above it, lent to the controller and tied to its takes.
// The program and the test rigs build the same thing through it; each view is then handed what
// it uses from here.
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
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<AnalyticsIdentityStore> m_analyticsIdentity;
    std::unique_ptr<AnalyticsClient> m_analyticsClient;
    std::unique_ptr<ReferralClient> m_referralClient;
};
