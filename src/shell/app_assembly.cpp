/*
 * Builds the long-lived objects of the program in dependency order and hands out bundles of
 * references to them for the views. The constructor prepares the data folder, creates the stores
 * and clients, then the controller over them, and last what needs the controller: the leaderboard
 * access, the upload after each committed take and the referral capture. The bundles own none of
 * these objects, so whatever receives one must be gone before the assembly is.
 */
#include "shell/app_assembly.h"

#include "cleanup/cloud_key_check.h"
#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "community/referral_attribution_capture.h"
#include "community/referral_client.h"
#include "core/clock.h"
#include "dashboard/settings/analytics_leaderboard_access.h"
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

#include <QPointer>

AppAssembly::AppAssembly(const Settings &settings, AppControllerServices services)
{
    // Filled in within `services` itself, so the controller, which receives `services` later, runs
    // on the same clock as the stores and the analytics client.
    if (!services.clock)
        services.clock = &Clock::system();
    Clock &clock = *services.clock;
    // This reference points into `services` and may be used only until that is moved into the
    // controller. The pasteboard is copied out as a shared pointer because the referral capture
    // needs it after the move.
    const PlatformServices &platform = services.platform;
    const std::shared_ptr<DictationPasteboard> pasteboard = platform.pasteboard;

    const QString folder = DataFolder::storageDirectory();
    m_meetingStore = std::make_unique<MeetingStore>(
        folder + QStringLiteral("/Meetings"),
        std::make_unique<MeetingRecorder>(platform.makeAudioInput, platform.permissions), std::chrono::seconds(7200),
        &clock);
    // Told before anything is lost to it: nothing of this run could be kept.
    StorageNotices::instance().checkWritable(folder);
    // Done before the stores below are created, so none of them can have a write of its own under
    // way in the folder.
    DataFolder::removeStaleTemporaryFiles(folder);
    // StyleStore and UsageCounters read their files while being constructed, so notices of damaged
    // files can already arise during these lines.
    m_profileStore = std::make_unique<ProfileStore>(folder);
    m_dictionaryStore = std::make_unique<DictionaryStore>(folder);
    m_snippetStore = std::make_unique<SnippetStore>(folder);
    m_styleStore = std::make_unique<StyleStore>(folder);
    m_historyStore = std::make_unique<HistoryStore>(folder, &clock);
    m_analyticsIdentity = std::make_unique<AnalyticsIdentityStore>(folder);
    m_usageCounters = std::make_unique<UsageCounters>(folder);
    m_analyticsClient = std::make_unique<AnalyticsClient>(clock);
    m_referralClient = std::make_unique<ReferralClient>();

    // The factory at the end holds a plain pointer to the meeting store, so that store has to
    // outlive the controller and the meeting work made through it.
    AppControllerStores stores{
        *m_profileStore,
        *m_dictionaryStore,
        *m_snippetStore,
        *m_styleStore,
        *m_historyStore,
        *m_usageCounters,
        [store = m_meetingStore.get()](Transcriber &transcriber, MeetingDictation &dictation) {
            return std::unique_ptr<MeetingWork>(std::make_unique<MeetingOperations>(*store, transcriber, dictation));
        },
    };
    // `services` and `stores` are moved from here, so neither they nor `platform` may be used
    // below. `clock` stays valid, as it refers to the clock object itself.
    m_controller = std::make_unique<AppController>(settings, std::move(services), std::move(stores));
    // usageSources() takes the controller's address, so it can be called only once the controller
    // exists. Called earlier, it would capture null, and cleanupIsOn would answer false for good.
    m_leaderboardAccess = std::make_unique<AnalyticsLeaderboardAccess>(*m_analyticsClient, usageSources());

    // Every committed take may upload the usage numbers (at most every 180 s, only while shared).
    QObject::connect(
        m_controller.get(), &AppController::takeCommitted, m_analyticsClient.get(),
        [client = m_analyticsClient.get(), sources = usageSources()] { client->syncIfDue(sources, false); });

    // Needs the identity store for the device id. The callback holds its own share of the
    // pasteboard, so it does not depend on `services` or on this constructor's locals.
    ReferralAttributionCapture::captureOnce(
        m_analyticsIdentity->identity().deviceId,
        [pasteboard] { return ReferralAttributionCapture::plainText(pasteboard.get()); }, folder);
}

// The controller goes first: its runs end while the stores and clients they write to are still
// there.
AppAssembly::~AppAssembly()
{
    // Member destruction alone runs in reverse order and would end m_leaderboardAccess before the
    // controller; the explicit reset puts the controller ahead of every other member.
    m_controller.reset();
}

LeaderboardAccess &AppAssembly::leaderboardAccess() const
{
    return *m_leaderboardAccess;
}

UsageSources AppAssembly::usageSources() const
{
    // The pointers are borrowed, and a copy of the bundle does not extend any lifetime. Only
    // cleanupIsOn notices that the controller is gone: its QPointer turns null and the answer
    // becomes false.
    UsageSources sources;
    sources.settings = m_controller.get();
    sources.identity = m_analyticsIdentity.get();
    sources.history = m_historyStore.get();
    sources.snippets = m_snippetStore.get();
    sources.dictionary = m_dictionaryStore.get();
    sources.profile = m_profileStore.get();
    sources.counters = m_usageCounters.get();
    sources.cleanupIsOn
        = [owner = QPointer<AppController>(m_controller.get())] { return owner && owner->cleanupIsOn(); };
    return sources;
}

CommunityAccess AppAssembly::communityAccess() const
{
    // The clock is reached through the controller, so its address is taken from there and not from
    // a member of the assembly.
    return {usageSources(), m_analyticsClient.get(), m_referralClient.get(), &m_controller->clock()};
}

DashboardSources AppAssembly::dashboardSources() const
{
    AppController &controller = *m_controller;
    // These bundles are filled by position, so the order here must follow the order of the fields
    // in the struct; a field added or moved there needs the same change here.
    return {controller,       controller.activity(), controller.clock(), *m_historyStore,
            *m_usageCounters, *m_dictionaryStore,    *m_snippetStore,    *m_styleStore,
            *m_profileStore,  *m_analyticsIdentity,  communityAccess()};
}

OnboardingAccess AppAssembly::onboardingAccess() const
{
    AppController &controller = *m_controller;
    return {controller,      controller.modelSelection(), controller.speechModels(),
            *m_profileStore, *m_dictionaryStore,          *m_usageCounters};
}

SettingsPaneParts AppAssembly::settingsPaneParts() const
{
    AppController &controller = *m_controller;
    // The controller is passed twice because it fills two separate fields, each for an interface
    // it answers itself. The parts taken from it belong to it and end with it.
    return {controller,
            controller,
            controller.cloudKeys(),
            *m_leaderboardAccess,
            controller.modelPreparation(),
            controller.modelSelection(),
            controller.speechModels(),
            *m_usageCounters,
            *m_analyticsIdentity,
            controller.clock(),
            controller.onDeviceRewriteAvailable()};
}

TrayMenuSources AppAssembly::trayMenuSources() const
{
    AppController &controller = *m_controller;
    // Here too the controller stands for two fields, the first and the third, with its activity
    // between them.
    return {controller,
            controller.activity(),
            controller,
            controller.cloudKeys(),
            controller.modelPreparation(),
            controller.modelSelection(),
            controller.rewriteTargets()};
}
