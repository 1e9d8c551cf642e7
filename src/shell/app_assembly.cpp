#include "shell/app_assembly.h"

#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "community/referral_attribution_capture.h"
#include "community/referral_client.h"
#include "core/clock.h"
#include "dashboard/controller_community.h"
#include "dictation/app_controller.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "settings/data_folder.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/storage_notices.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"

AppAssembly::AppAssembly(const Settings &settings, AppControllerServices services)
{
    if (!services.clock)
        services.clock = &Clock::system();
    Clock &clock = *services.clock;
    const PlatformServices &platform = services.platform;
    const std::shared_ptr<DictationPasteboard> pasteboard = platform.pasteboard;

    const QString folder = DataFolder::storageDirectory();
    m_meetingStore = std::make_unique<MeetingStore>(
        folder + QStringLiteral("/Meetings"),
        std::make_unique<MeetingRecorder>(platform.makeAudioInput, platform.permissions), std::chrono::seconds(7200),
        &clock);
    // Told before anything is lost to it: nothing of this run could be kept.
    StorageNotices::instance().checkWritable(folder);
    DataFolder::removeStaleTemporaryFiles(folder);
    m_profileStore = std::make_unique<ProfileStore>(folder);
    m_dictionaryStore = std::make_unique<DictionaryStore>(folder);
    m_snippetStore = std::make_unique<SnippetStore>(folder);
    m_styleStore = std::make_unique<StyleStore>(folder);
    m_historyStore = std::make_unique<HistoryStore>(folder, &clock);
    m_analyticsIdentity = std::make_unique<AnalyticsIdentityStore>(folder);
    m_usageCounters = std::make_unique<UsageCounters>(folder);
    m_analyticsClient = std::make_unique<AnalyticsClient>(clock);
    m_referralClient = std::make_unique<ReferralClient>();

    AppControllerStores stores{
        *m_meetingStore,
        *m_profileStore,
        *m_dictionaryStore,
        *m_snippetStore,
        *m_styleStore,
        *m_historyStore,
        *m_analyticsIdentity,
        *m_usageCounters,
        *m_analyticsClient,
        *m_referralClient,
        [store = m_meetingStore.get()](Transcriber &transcriber, MeetingDictation &dictation) {
            return std::unique_ptr<MeetingWork>(std::make_unique<MeetingOperations>(*store, transcriber, dictation));
        },
    };
    m_controller = std::make_unique<AppController>(settings, std::move(services), std::move(stores));

    // Every committed take may upload the usage numbers (at most every 180 s, only while shared).
    QObject::connect(m_controller.get(), &AppController::takeCommitted, m_analyticsClient.get(),
                     [client = m_analyticsClient.get(), controller = m_controller.get()] {
                         client->syncIfDue(ControllerCommunity::usageSources(*controller), false);
                     });

    ReferralAttributionCapture::captureOnce(
        m_analyticsIdentity->identity().deviceId,
        [pasteboard] { return ReferralAttributionCapture::plainText(pasteboard.get()); }, folder);
}

// The controller goes first: its runs end while the stores and clients they write to are still
// there.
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
