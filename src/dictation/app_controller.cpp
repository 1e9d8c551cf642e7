/*
 * Builds and owns the parts of push-to-talk dictation and connects them: the hotkey engine reports
 * presses and releases, the audio capture reports levels and failures, and TakeState holds the
 * listening, recording, working, pause and error state, whose signals the controller passes on.
 * startListening and stopListening switch the hotkey engine, and pause and resume build on these
 * two with a timed task between them. Meeting calls are handed to a separate part that shares the
 * transcriber. Delayed work checks a QPointer, a token or the alive flag before it touches the
 * controller, and the destructor ends waiting work before the parts it uses.
 */
#include "dictation/app_controller.h"

#include "cleanup/cloud_key_check.h"
#include "cleanup/rewrite_target_tracker.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/notification_hub.h"
#include "core/startup_gate.h"
#include "dictation/app_controller_log.h"
#include "dictation/audio_capture.h"
#include "dictation/dictation_delivery.h"
#include "dictation/electron_accessibility_prewarmer.h"
#include "dictation/hotkey_engine.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/meeting_work.h"
#include "dictation/take_state.h"
#include "platform/sound_server_status.h"
#include "platform/workspace_activation.h"
#include "settings/history_store.h"
#include "settings/storage_alerts.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_model_selection.h"
#include "speech/transcriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <chrono>
#include <cmath>

VNT_LOGGING_CATEGORY(lcController, "controller")

namespace {

// Loads the speech model ahead of the first take and reports the result if the controller is still
// listening. Both guards are needed: the QPointer covers a controller already destroyed, and the
// alive flag covers one inside its destructor, where a QPointer is not yet null.
QCoro::Task<> warmUp(QPointer<AppController> controller, std::shared_ptr<const bool> alive)
{
    if (!controller || !*alive)
        co_return;
    std::exception_ptr failure;
    try {
        auto load = controller->transcriber().ensureLoaded();
        co_await load;
    } catch (...) {
        // Kept instead of ending the function here, so success and failure pass the same checks
        // after the wait; a null failure stands for a loaded model.
        failure = std::current_exception();
    }
    // The controller's destructor ends the load: then it is still there, but going.
    if (!*alive)
        co_return;
    // A model that cannot be fetched says so now, not only at the first take.
    if (controller && controller->isListening())
        controller->reportSpeechModelLoad(failure);
}

// Waits out the pause and then resumes. The token and the pointer are copied into the coroutine's
// frame, but the clock is held by reference and has to outlive the wait.
QCoro::Task<> resumeLater(QPointer<AppController> controller, Clock &clock, std::chrono::milliseconds delay,
                          CancellationToken token)
{
    try {
        auto sleep = clock.sleep(delay, token);
        co_await sleep;
    } catch (const CancelledError &) {
    }
    // A cancelled sleep and a finished one both arrive here; the token decides, so a cancel that
    // comes just as the sleep ends still prevents the resume.
    if (token.isCancelled() || !controller)
        co_return;
    controller->resume();
}

} // namespace

// The order of construction matters: the users of the clock come after fillLiveDefaults, the
// settings are copied before the hotkey engine and the transcriber that start from them, and the
// model selection and meeting work follow the transcriber because they take a reference to it.
AppController::AppController(const Settings &settings, AppControllerServices services, AppControllerStores stores,
                             QObject *parent)
    : DictationSession(parent)
    , m_services(std::move(services))
    , m_stores(std::move(stores))
{
    m_pressTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    const PlatformServices &platform = m_services.platform;
    fillLiveDefaults(m_services);
    m_cleanup = std::make_unique<CleanupStage>(m_services.makeCleanupProvider, *m_services.clock);
    m_state = std::make_unique<TakeState>(*m_services.clock);
    connect(m_state.get(), &DictationActivity::isListeningChanged, this, &AppController::isListeningChanged);
    connect(m_state.get(), &DictationActivity::isRecordingChanged, this, &AppController::isRecordingChanged);
    connect(m_state.get(), &DictationActivity::isWorkingChanged, this, &AppController::isWorkingChanged);
    connect(m_state.get(), &DictationActivity::pausedUntilChanged, this, &AppController::pausedUntilChanged);
    connect(m_state.get(), &DictationActivity::lastErrorChanged, this, &AppController::lastErrorChanged);
    connect(m_state.get(), &PendingResults::lifecycleChanged, this, &AppController::lifecycleChanged);
    m_state->copyResult = [this](const QUuid &id) { copyPendingResult(id); };
    // Only the part holds the controller as its host.
    CloudKeyHost &cloudKeyHost = *this;
    m_cloudKeys = std::make_unique<CloudKeyCheck>(
        cloudKeyHost,
        CloudKeyCheck::Access{m_services.secretStore, m_services.keyRead, m_services.keyWrite,
                              m_services.validateCloudProvider, m_services.onDeviceRewriteAvailable});
    connect(m_state.get(), &DictationActivity::isRecordingChanged, m_cloudKeys.get(),
            &CleanupControl::takeInProgressChanged);
    connect(m_state.get(), &DictationActivity::isWorkingChanged, m_cloudKeys.get(),
            &CleanupControl::takeInProgressChanged);

    m_rewriteTargets = std::make_unique<RewriteTargetTracker>(
        true, ownAppId(), static_cast<qint32>(QCoreApplication::applicationPid()),
        qobject_cast<WorkspaceActivation *>(platform.workspaceActivation.get()));
    m_modelPreparation = std::make_unique<ModelPreparationStatus>();
    connect(m_modelPreparation.get(), &ModelPreparationStatus::messageChanged, this, [this] {
        if (m_modelPreparation->message() == ModelPreparationStatus::readyText())
            reportSpeechModelLoad(nullptr);
    });

    m_audio = std::make_unique<AudioCapture>(platform.makeAudioInput ? platform.makeAudioInput() : nullptr);
    // A take that found no sound server said so; once one answers again, recording works again.
    if (SoundServerStatus *server = SoundServerStatus::live().get()) {
        connect(server, &SoundServerStatus::runningChanged, this, [this, server] {
            // The text is compared so that only the sound server's own message is cleared and an
            // error of another kind stays.
            if (server->isRunning() && lastError() == SoundServerStatus::notRunningText())
                setLastError(std::nullopt);
        });
    }
    m_hud = std::make_unique<HUDController>(*m_services.clock, m_services.hudPanel);
    m_delivery = std::make_unique<DictationDelivery>(DictationDelivery::Parts{
        *platform.pasteboard, platform.pasteKeystroke, platform.probes, *m_services.clock, m_stores.historyStore,
        platform.mechanisms.paste, m_lifetime.token(), platform.typingRefused});
    // The prewarmer follows the activations itself; connecting it here as well made every
    // activation run its checks twice.
    auto *workspace = qobject_cast<WorkspaceActivation *>(platform.workspaceActivation.get());
    m_electronAccessibility = std::make_unique<ElectronAccessibilityPrewarmer>(
        ElectronAccessibilityPrewarmer::Access{platform.probes.frontmostApplication, platform.probes.isTrusted,
                                               platform.requestManualAccessibility},
        ElectronAccessibilityPrewarmer::queueEnqueue(), workspace);
    // For an object of another type that offers a signal of this signature: the connection is made
    // by name at run time, and looking the signal up first avoids Qt's warning about a signal that
    // does not exist.
    if (!workspace && platform.workspaceActivation
        && platform.workspaceActivation->metaObject()->indexOfSignal("frontmostApplicationChanged()") >= 0) {
        connect(platform.workspaceActivation.get(), SIGNAL(frontmostApplicationChanged()), this,
                SLOT(frontmostApplicationChanged()));
    }

    m_settings = settings;
    m_hotkey = std::make_unique<HotkeyEngine>(
        m_settings.hotkey,
        [probes = platform.probes, pasteboard = platform.pasteboard](std::optional<unsigned long> keyTime) {
            return DictationDestination::capture(probes, *pasteboard, keyTime);
        },
        platform.makeKeyEventSource ? platform.makeKeyEventSource() : nullptr);
    m_state->followHotkey(*m_hotkey);
    m_transcriber
        = std::make_unique<Transcriber>(m_settings.whisperModel, *m_services.speechEngine, *m_services.speechModels);
    // Before onboarding is done the settings' model is only a default nobody chose.
    m_transcriber->setDownloadGate([this] { return m_settings.didOnboard; });
    m_modelSelection = std::make_unique<SpeechModelSelection>(*this, *m_transcriber, *m_modelPreparation);
    m_meetingOperations = m_stores.makeMeetingWork(*m_transcriber, *this);
    connect(m_meetingOperations.get(), &MeetingWork::meetingOperationChanged, this,
            &AppController::meetingOperationChanged);
    connect(m_meetingOperations.get(), &MeetingWork::notesRequestErrorChanged, this,
            &AppController::notesRequestErrorChanged);
    connect(this, &AppController::isRecordingChanged, m_meetingOperations.get(), &MeetingWork::takeActivityChanged);
    connect(this, &AppController::isWorkingChanged, m_meetingOperations.get(), &MeetingWork::takeActivityChanged);
    m_electronAccessibility->setEnabled(m_settings.autoPaste && m_settings.prepareVSCodeAccessibility);

    // The hotkey callbacks below hold a QPointer and do nothing once the controller is gone; the
    // capture callback then returns no configuration.
    QPointer<AppController> self(this);
    m_hotkey->setCaptureConfiguration(
        [self](const DictationDestination &destination) -> std::optional<DictationCapture> {
            if (!self)
                return std::nullopt;
            return self->captureConfiguration(destination);
        });
    m_hotkey->setOnKeyDown([self] {
        if (self)
            self->openMicrophoneAtKeyDown();
    });
    m_hotkey->setOnPress(
        [self](const DictationDestination &destination, const std::optional<DictationCapture> &capture) {
            if (self)
                self->beginRecording(destination, capture);
        });
    m_hotkey->setOnRelease([self] {
        if (self)
            self->finishRecording();
    });
    m_audio->setOnLevel([self](float level) {
        // Audio thread: hand the level to the main thread and touch nothing here.
        QMetaObject::invokeMethod(
            qApp,
            [self, level] {
                // The raw level is scaled up and capped: 0.1 becomes 0.55, while 0.2 would be 1.1
                // and becomes 1.0. The pointer is tested here, on the main thread, since the
                // controller may have gone between queuing and running.
                if (self)
                    self->m_hud->model().pushLevel(std::min(double(level) * 5.5, 1.0));
            },
            Qt::QueuedConnection);
    });
    m_audio->setOnFailure([this](const QString &error) { microphoneFailed(error); });
    connect(
        &NotificationHub::instance(), &NotificationHub::retryTranscription, this, [this] { retryLastTake(); },
        Qt::QueuedConnection);
    const auto reportBlocked = [this](const QString &fileName) {
        setLastError(QStringLiteral("%1 is damaged and could not be copied aside, so changes to it are not saved. "
                                    "Free some space in the data folder.")
                         .arg(fileName));
    };
    connect(&StorageAlerts::instance(), &StorageAlerts::writeBlocked, this, reportBlocked);
    // The settings and the stores were read before this point.
    for (const QString &fileName : StorageAlerts::instance().blockedFiles())
        reportBlocked(fileName);
    connect(&m_stores.historyStore, &HistoryStore::saveFailed, this, [this](const QString &fileName) {
        // A damaged file that holds the others back has been explained above.
        if (!StorageAlerts::instance().blockedFiles().isEmpty())
            return;
        // A take's files fail together: the message names the history itself when it is one of them.
        if (m_historySaveError && fileName != QLatin1String("history.json"))
            return;
        // Read before the message is replaced, so the notice belongs to the first failing file
        // only. With a.json failing first and history.json next, the stored message changes from
        // one to the other, but the second failure brings no second notice.
        const bool first = !m_historySaveError;
        m_historySaveError = QStringLiteral("%1 could not be saved, so your latest dictations are kept only until "
                                            "Vantelo quits. Check that the data folder can be written and has free "
                                            "space.")
                                 .arg(fileName);
        setLastError(m_historySaveError);
        // Told at once, as when it happens between takes; a take waiting for its history to be
        // written before its paste then says it again in its result.
        if (first && !isRecording())
            m_hud->show(HUDController::State::result(historyUnsavedNotice(), {historyUnsavedShortNotice()}), 6.0);
    });
    connect(&m_stores.historyStore, &HistoryStore::saveFailingChanged, this, [this](bool failing) {
        if (failing || !m_historySaveError)
            return;
        // Compared before the reset, while the text is still there, so a different error now on
        // show is left alone. The reset has to precede setLastError, which would otherwise put the
        // history message back.
        const bool shown = lastError() == m_historySaveError;
        m_historySaveError.reset();
        if (shown)
            setLastError(std::nullopt);
    });
}

AppController::~AppController()
{
    *m_alive = false;
    // The tasks are cancelled after the alive flag has gone down, so a warm-up that wakes from
    // here on sees it and leaves. A task that was never started is null and is skipped.
    for (auto *task : {&m_maxRecordTask, &m_partialTask, &m_keyStateTask, &m_dictationTask, &m_resumeTask}) {
        if (*task)
            (*task)->cancel();
    }
    // A key check still waiting ends with its part, while everything it may touch is in place.
    m_cloudKeys.reset();
    // Runs, warm-ups and loads still waiting end here, while everything they may touch on their
    // way out is still in place; left for later, they would stay suspended for good.
    m_lifetime.cancel();
    m_meetingOperations.reset();
    m_transcriber.reset();
}

// ---- published setters

bool AppController::isListening() const
{
    return m_state->isListening();
}

bool AppController::isRecording() const
{
    return m_state->isRecording();
}

bool AppController::isWorking() const
{
    return m_state->isWorking();
}

std::optional<QDateTime> AppController::pausedUntil() const
{
    return m_state->pausedUntil();
}

std::optional<QString> AppController::lastError() const
{
    return m_state->lastError();
}

const DictationLifecycle &AppController::lifecycle() const
{
    return m_state->lifecycle();
}

DictationActivity &AppController::activity() const
{
    return *m_state;
}

// This setter and the next three emit nothing themselves; the controller's signals come from
// TakeState through the connections made in the constructor.
void AppController::setListening(bool value)
{
    m_state->setListening(value);
}

void AppController::setRecording(bool value)
{
    m_state->setRecording(value);
}

void AppController::setWorking(bool value)
{
    m_state->setWorking(value);
}

void AppController::setPausedUntil(const std::optional<QDateTime> &value)
{
    m_state->setPausedUntil(value);
}

QString AppController::historyUnsavedNotice()
{
    return QStringLiteral("Not saved to history \u2014 the data folder cannot be written");
}

QString AppController::historyUnsavedShortNotice()
{
    return QStringLiteral("Not saved to history");
}

void AppController::setLastError(const std::optional<QString> &value)
{
    // Clearing another error brings back a history that is still not being saved.
    m_state->setLastError(value ? value : m_historySaveError);
}

// Stored before the signal, so a slot that reads the transcript gets the new one. The signal goes
// out on each call, equal value or not, as in the four setters after this one.
void AppController::setLastTranscript(const std::optional<QString> &value)
{
    m_lastTranscript = value;
    emit lastTranscriptChanged();
}

void AppController::setLastRecognizedText(const std::optional<QString> &value)
{
    m_lastRecognizedText = value;
    emit lastRecognizedTextChanged();
}

void AppController::setPartialTranscript(const std::optional<QString> &value)
{
    m_partialTranscript = value;
    emit partialTranscriptChanged();
}

void AppController::setLastSpeechSeconds(double value)
{
    m_lastSpeechSeconds = value;
    emit lastSpeechSecondsChanged();
}

void AppController::setModeSummary(const QString &value)
{
    m_modeSummary = value;
    emit modeSummaryChanged();
}

void AppController::modifyLifecycle(const std::function<void(DictationLifecycle &)> &edit)
{
    m_state->modifyLifecycle(edit);
}

// ---- listening and pause

bool AppController::startListening()
{
    // A press the restarted engine forgets never claims a microphone opened for it.
    closeUnclaimedMicrophone();
    // The key is taken from the settings at each start, which is how a changed hotkey reaches the
    // engine.
    m_hotkey->setHotkey(m_settings.hotkey);
    if (!m_hotkey->start()) {
        qCWarning(lcController).noquote()
            << QStringLiteral("push-to-talk: %1 cannot be watched: %2")
                   .arg(hotkeyDisplayName(m_settings.hotkey), m_hotkey->unavailableReason());
        setListening(false);
        return false;
    }
    qCInfo(lcController).noquote() << QStringLiteral("push-to-talk: %1 through %2")
                                          .arg(hotkeyDisplayName(m_settings.hotkey), m_hotkey->mechanismName());
    setListening(true);
    setLastError(std::nullopt);
    // A take that starts before the warm-up loads the model itself and waits for it.
    StartupGate::whenOpen(this, [this] {
        // The gate may open after listening has been stopped again, and then no model is loaded.
        if (!isListening())
            return;
        startTask(
            [self = QPointer<AppController>(this), alive = m_alive](CancellationToken) { return warmUp(self, alive); },
            QStringLiteral("model warm-up"));
    });
    return true;
}

void AppController::stopListening()
{
    // The engine stops first, so that no new press begins a take while the present one is being
    // ended.
    m_hotkey->stop();
    closeUnclaimedMicrophone();
    cancelTake();
    setListening(false);
    if (isRecording()) {
        m_audio->stop();
        setRecording(false);
    }
}

// Pausing while already paused starts the time over: the earlier resume task is cancelled and
// replaced.
void AppController::pause(double seconds)
{
    stopListening();
    // Rounded to whole milliseconds, so 1.5 seconds give 1500 and 0.0004 seconds give 0. The
    // published end time and the sleep both use this one value and so agree.
    const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    setPausedUntil(clock().now().addMSecs(delay.count()));
    if (m_resumeTask)
        m_resumeTask->cancel();
    m_resumeTask = startTask([self = QPointer<AppController>(this), &clock = clock(),
                              delay](CancellationToken token) { return resumeLater(self, clock, delay, token); },
                             QStringLiteral("resume"));
}

void AppController::resume()
{
    // This may be the very task that is calling: resumeLater has tested its token by then, so the
    // cancel does not stop it. When resume is called by hand during a pause, the cancel keeps the
    // old wait from resuming a second time.
    if (m_resumeTask)
        m_resumeTask->cancel();
    setPausedUntil(std::nullopt);
    startListening();
}

void AppController::hotkeyChanged(Hotkey key)
{
    // Choosing the same key again changes nothing, so the time in hotkeyLearnedAt survives.
    if (toRaw(key) == toRaw(m_settings.hotkey))
        return;
    Settings changed = m_settings;
    changed.hotkey = key;
    setSettings(changed);
    // Started afresh from m_settings, so whatever the first setSettings altered is kept when the
    // learned time is dropped.
    changed = m_settings;
    changed.hotkeyLearnedAt.reset();
    setSettings(changed);
    saveSettings();
    // A listening engine is restarted to watch the new key, which also ends a take in progress. If
    // the new key cannot be watched, listening stays off.
    if (isListening()) {
        stopListening();
        startListening();
    }
}

// ---- meeting operations, done beside the meeting library

bool AppController::meetingOperation() const
{
    // The meeting part holds this state, and its changes reach the controller's own signals
    // through the constructor's connections. The part has to exist for this call, which it does
    // until the destructor resets it.
    return m_meetingOperations->meetingOperation();
}

void AppController::setMeetingOperation(bool value)
{
    m_meetingOperations->setMeetingOperation(value);
}

std::optional<QUuid> AppController::notesRequestErrorID() const
{
    return m_meetingOperations->notesRequestErrorID();
}

std::optional<QString> AppController::notesRequestError() const
{
    return m_meetingOperations->notesRequestError();
}

// Hands the part's task straight to the caller instead of awaiting it, so waiting and exceptions
// are a matter between the caller and that task; the same holds for the three calls below.
QCoro::Task<> AppController::startMeeting()
{
    return m_meetingOperations->startMeeting();
}

QCoro::Task<> AppController::createMeetingNotes(QUuid id)
{
    return m_meetingOperations->createMeetingNotes(id);
}

QCoro::Task<> AppController::importMeeting(QString path)
{
    return m_meetingOperations->importMeeting(std::move(path));
}

QCoro::Task<> AppController::retranscribeMeeting(QUuid id)
{
    return m_meetingOperations->retranscribeMeeting(id);
}
