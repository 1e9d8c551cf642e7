#include "shell/app_assembly.h"

#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "community/referral_attribution_capture.h"
#include "community/referral_client.h"
#include "dashboard/controller_community.h"
#include "dictation/app_controller.h"
#include "settings/data_folder.h"
#include "settings/dictionary_store.h"
#include "settings/profile_store.h"
#include "settings/usage_counters.h"

AppAssembly::AppAssembly(const Settings &settings, AppControllerServices services)
{
    const std::shared_ptr<DictationPasteboard> pasteboard = services.platform.pasteboard;
    m_controller = std::make_unique<AppController>(settings, std::move(services));

    // Read after the controller checked the data folder and cleared what a killed run left there.
    const QString folder = DataFolder::storageDirectory();
    m_analyticsIdentity = std::make_unique<AnalyticsIdentityStore>(folder);
    m_analyticsClient = std::make_unique<AnalyticsClient>(m_controller->clock());
    m_referralClient = std::make_unique<ReferralClient>();
    m_controller->lendCommunity({m_analyticsIdentity.get(), m_analyticsClient.get(), m_referralClient.get()});

    // Every committed take may upload the usage numbers (at most every 180 s, only while shared).
    QObject::connect(m_controller.get(), &AppController::takeCommitted, m_analyticsClient.get(),
                     [client = m_analyticsClient.get(), controller = m_controller.get()] {
                         client->syncIfDue(ControllerCommunity::usageSources(*controller), false);
                     });

    ReferralAttributionCapture::captureOnce(
        m_analyticsIdentity->identity().deviceId,
        [pasteboard] { return ReferralAttributionCapture::plainText(pasteboard.get()); }, folder);
}

// The controller goes first: its runs end while the community objects they may report to are
// still there.
AppAssembly::~AppAssembly()
{
    m_controller.reset();
}

UsageSources AppAssembly::usageSources() const
{
    return ControllerCommunity::usageSources(*m_controller);
}

CommunityAccess AppAssembly::communityAccess() const
{
    return ControllerCommunity::access(*m_controller);
}

OnboardingAccess AppAssembly::onboardingAccess() const
{
    AppController &controller = *m_controller;
    return {controller,
            controller.modelSelection(),
            controller.speechModels(),
            controller.profileStore(),
            controller.dictionaryStore(),
            controller.usageCounters()};
}
