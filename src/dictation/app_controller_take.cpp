// Take start and stop: the press, recording, live partial text, the maximum duration, the
// release and the retry of the last take.

#include "dictation/app_controller.h"

#include "cleanup/rewrite_routing.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/timeline.h"
#include "dictation/app_controller_log.h"
#include "dictation/audio_capture.h"
#include "dictation/hotkey_engine.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/meeting_work.h"
#include "dictation/take_log.h"
#include "platform/sound_server_status.h"
#include "settings/dictionary_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/style_store.h"
#include "speech/transcriber.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>

#include <chrono>
#include <cmath>
#include <utility>

namespace {

// How long the pill says why a press did nothing.
constexpr double refusedPressNoticeSeconds = 2.5;

std::chrono::milliseconds millis(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Sleeps; a cancelled sleep simply ends early, the caller then looks at the token.
QCoro::Task<> sleepQuietly(Clock &clock, std::chrono::milliseconds duration, CancellationToken token)
{
    try {
        auto sleep = clock.sleep(duration, token);
        co_await sleep;
    } catch (const CancelledError &) {
    }
}

} // namespace

DictationCapture AppController::captureConfiguration(const DictationDestination &destination) const
{
    DictationCapture capture;
    capture.settings = m_settings;
    capture.mode = resolveRewriteMode(destination.bundleID, capture.settings);
    // Styles are kept per application; the desktop-entry id names it best, its display name is
    // the fallback for entries made by name.
    const auto map = m_stores.styleStore.map();
    const QString key
        = destination.bundleID && map.contains(*destination.bundleID) ? *destination.bundleID : destination.appName;
    capture.style = m_stores.styleStore.styleFor(key, capture.settings.style);
    return capture;
}

bool AppController::pressWouldRecord() const
{
    return isListening() && !isRecording() && !pausedUntil() && !m_meetingOperations->isBusy();
}

// Inside the key event, before the application in front is looked up (on Wayland, calls to other
// processes over AT-SPI, slow on a busy machine): the take's first words do not wait for those.
void AppController::openMicrophoneAtKeyDown()
{
    closeUnclaimedMicrophone();
    if (!pressWouldRecord())
        return;
    m_pressTime = clock().now();
    Timeline::mark("press");
    m_microphoneOpenedAtKeyDown = true;
    try {
        m_audio->start();
    } catch (const std::exception &error) {
        m_keyDownMicrophoneError = error.what();
    }
    Timeline::mark("recording");
}

void AppController::closeUnclaimedMicrophone()
{
    if (!std::exchange(m_microphoneOpenedAtKeyDown, false))
        return;
    m_keyDownMicrophoneError.reset();
    if (!isRecording())
        m_audio->stop();
}

void AppController::beginRecording(const DictationDestination &destination,
                                   const std::optional<DictationCapture> &capture)
{
    const bool openedAtKeyDown = std::exchange(m_microphoneOpenedAtKeyDown, false);
    std::optional<std::string> audioError = std::exchange(m_keyDownMicrophoneError, std::nullopt);
    // The state changed since the key went down and the press is refused after all: the
    // microphone opened for it records nothing.
    const auto closeIfRefused = qScopeGuard([&] {
        if (openedAtKeyDown && !isRecording())
            m_audio->stop();
    });
    // The release of a refused press finds isRecording false too.
    if (!isListening() || isRecording() || pausedUntil()) {
        qCInfo(lcController, "press ignored: %s",
               !isListening()      ? "not listening"
                   : isRecording() ? "already recording"
                                   : "paused");
        return;
    }
    // A meeting holds the microphone or the engine: nothing the user sees says so otherwise, so
    // the pill does, briefly.
    if (m_meetingOperations->isBusy()) {
        qCInfo(lcController, "press ignored: a meeting holds the microphone or the engine");
        if (m_meetingOperations->isRecordingMeeting())
            m_hud->show(HUDController::State::result(QStringLiteral("Dictation is off while a meeting records"),
                                                     {QStringLiteral("Meeting recording")}),
                        refusedPressNoticeSeconds);
        else
            m_hud->show(HUDController::State::result(QStringLiteral("Dictation waits for the meeting to finish"),
                                                     {QStringLiteral("Meeting busy")}),
                        refusedPressNoticeSeconds);
        return;
    }
    if (capture
        && (capture->settings.backend() != m_settings.backend()
            || capture->settings.cleanupModelOverride != m_settings.cleanupModelOverride
            || capture->settings.whisperModel != m_settings.whisperModel)) {
        qCInfo(lcController, "press ignored: the settings changed since the key went down");
        return;
    }

    if (m_dictationTask) {
        m_dictationTask->cancel();
        m_dictationTask.reset();
    }
    ++m_dictationGeneration;
    setWorking(false);

    // The microphone opens and the pill shows before the focused field is looked up: the first
    // words are recorded, and the user sees that they are, while the destination answers.
    if (!openedAtKeyDown) {
        m_pressTime = clock().now();
        Timeline::mark("press");
        try {
            m_audio->start();
        } catch (const std::exception &error) {
            audioError = error.what();
        }
        Timeline::mark("recording");
    }
    beginTake(destination, capture);
    qCInfo(lcController).noquote() << QStringLiteral("take %1: recording started for %2")
                                          .arg(TakeLog::tag(m_take->id), TakeLog::application(m_take->destination));
    if (audioError) {
        reportMicrophoneFailure(*audioError);
        return;
    }
    setRecording(true);
    m_hud->model().maxSeconds = m_settings.effectiveMaxRecordingSeconds();
    m_hud->model().showChip = shouldShowHotkeyChip();
    m_hud->show(HUDController::State::recording(m_settings.hotkey));
    if (streamPartials || m_settings.liveTranscript)
        startPartials();
    startMaxRecordTimer();
    startKeyStateWatch();
    // After the pill's first frame, which is queued already.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<AppController>(this), id = m_take->id] {
            if (self)
                self->resolvePressFocus(id);
        },
        Qt::QueuedConnection);
}

void AppController::resolvePressFocus(const QUuid &takeId)
{
    if (!m_take || m_take->id != takeId || m_pressFocusResolved == takeId)
        return;
    m_pressFocusResolved = takeId;
    m_take->destination = m_take->destination.resolveFocusAtPress(probes());
    qCInfo(lcController).noquote() << QStringLiteral("take %1: destination at the press: %2")
                                          .arg(TakeLog::tag(takeId), TakeLog::verdict(m_take->destination));
}

void AppController::reportMicrophoneFailure(const std::string &error)
{
    // No take records now: a toggle's next step starts one.
    m_hotkey->takeEndedByItself();
    qCCritical(lcController, "audio start failed: %s", error.c_str());
    // No sound server answers: no microphone of any choice would record, and the server usually
    // comes back by itself; the take says that instead, until it is back.
    if (const SoundServerStatus *server = SoundServerStatus::live().get(); server && !server->isRunning()) {
        setLastError(SoundServerStatus::notRunningText());
        m_hud->show(HUDController::State::failure(
            HUDController::HUDError::microphone, QStringLiteral("Sound server not running — dictation stopped."),
            {QStringLiteral("Sound server not running."), QStringLiteral("No sound server.")}));
        return;
    }
    setLastError(QStringLiteral("Microphone unavailable"));
    m_hud->show(HUDController::State::failure(HUDController::HUDError::microphone));
}

// The take counted as recording from the press; the device turned out not to open, or went
// away while it recorded (the sound server quit).
void AppController::microphoneFailed(const QString &error)
{
    // The device failed before the press that opened it was handled: that press reports it.
    if (m_microphoneOpenedAtKeyDown && !isRecording()) {
        if (!m_keyDownMicrophoneError)
            m_keyDownMicrophoneError = error.toStdString();
        return;
    }
    if (isRecording()) {
        setRecording(false);
        endRecordingTasks();
        reportMicrophoneFailure(error.toStdString());
        return;
    }
    // The key went up before the device answered: the take found no audio, and this is why.
    // Anything the user did since (another take, a retry) keeps the pill.
    if (m_take && m_takeEndedEmpty == m_take->id && !isWorking())
        reportMicrophoneFailure(error.toStdString());
}

void AppController::beginTake(const DictationDestination &destination, const std::optional<DictationCapture> &capture)
{
    preserveRawResult();
    setLastRecognizedText(std::nullopt);
    const QUuid id = QUuid::createUuid();
    modifyLifecycle([&](DictationLifecycle &lifecycle) { lifecycle.current = id; });

    Take take;
    take.id = id;
    take.settings = capture ? capture->settings : m_settings;
    take.mode = capture ? capture->mode : resolveRewriteMode(destination.bundleID, take.settings);
    take.style = capture ? capture->style : take.settings.style;
    take.destination = destination;
    take.context
        = m_stores.profileStore.promptContext() + m_stores.dictionaryStore.promptBlock() + snippetTriggersPrompt();
    // Practice only where the words are shown as practice: a take the user speaks into another
    // application while the welcome window is open goes there as any other.
    take.practice = practiceTakes && take.destination.processID == qint32(QCoreApplication::applicationPid());
    m_take = take;

    setModeSummary(take.settings.backend() == Backend::none ? QStringLiteral("Raw transcript — rewriting off")
                                                            : rewriteModeTitle(take.mode));
    m_hud->model().setModeLabel(m_modeSummary);
}

QString AppController::snippetTriggersPrompt() const
{
    const auto snippets = m_stores.snippetStore.snippets();
    if (snippets.isEmpty())
        return {};
    QStringList lines;
    for (const auto &snippet : snippets)
        lines.append(QStringLiteral("  - \"") + snippet.trigger + QLatin1Char('"'));
    return QStringLiteral("\n\nVoice snippets — if the user says EXACTLY one of these triggers (and nothing else "
                          "meaningful), output the trigger unchanged:\n")
        + lines.join(QLatin1Char('\n'));
}

bool AppController::shouldShowHotkeyChip() const
{
    if (!m_settings.hotkeyLearnedAt)
        return true;
    return clock().now() < m_settings.hotkeyLearnedAt->addSecs(qint64(hotkeyChipSeconds));
}

namespace {

QCoro::Task<> partialLoop(QPointer<AppController> controller, Clock &clock, AudioCapture *audio,
                          CancellationToken token)
{
    while (!token.isCancelled()) {
        auto pause = sleepQuietly(clock, millis(AppController::partialIntervalSeconds), token);
        co_await pause;
        if (!controller || token.isCancelled() || !controller->isRecording())
            co_return;
        AppController::Samples samples = audio->currentSamples();
        const QString language
            = controller->take() ? controller->take()->settings.language : controller->settings().language;
        Transcriber &transcriber = controller->transcriber();
        if (transcriber.modelName() == QLatin1String("sibilo") || !transcriber.hasLoadedPipeline()
            || samples.size() <= 8000)
            continue;
        QString text;
        try {
            std::vector<float> pcm(samples.begin(), samples.end());
            auto transcription = transcriber.transcribe(std::move(pcm), language);
            text = co_await transcription;
        } catch (...) {
            continue; // a failed pass is skipped
        }
        if (!controller)
            co_return;
        if (!text.isEmpty() && !token.isCancelled())
            controller->publishPartial(text);
    }
}

} // namespace

void AppController::startPartials()
{
    setPartialTranscript(std::nullopt);
    if (m_partialTask)
        m_partialTask->cancel();
    m_partialTask = startTask([self = QPointer<AppController>(this), &clock = clock(), audio = m_audio.get()](
                                  CancellationToken token) { return partialLoop(self, clock, audio, token); },
                              QStringLiteral("partial transcription"));
}

void AppController::publishPartial(const QString &text)
{
    setPartialTranscript(text);
    if (m_settings.liveTranscript && m_settings.echoInsertedText)
        m_hud->model().setLiveTail(text);
}

namespace {

QCoro::Task<> maxRecordTimer(QPointer<AppController> controller, Clock &clock, double seconds, CancellationToken token)
{
    auto pause = sleepQuietly(clock, millis(seconds), token);
    co_await pause;
    if (token.isCancelled() || !controller)
        co_return;
    controller->finishRecording();
}

// A release can be lost (the key went up while another window grabbed the keyboard, or the
// event source hiccupped); without this the microphone would stay open until the limit.
QCoro::Task<> keyStateWatch(QPointer<AppController> controller, Clock &clock, CancellationToken token)
{
    while (!token.isCancelled()) {
        auto pause = sleepQuietly(clock, millis(AppController::keyStateIntervalSeconds), token);
        co_await pause;
        if (token.isCancelled() || !controller || !controller->isRecording())
            co_return;
        if (controller->hotkey().isHotkeyHeld() == std::optional<bool>(false)) {
            controller->finishRecording();
            co_return;
        }
    }
}

} // namespace

void AppController::startMaxRecordTimer()
{
    m_maxRecordTask = startTask(
        [self = QPointer<AppController>(this), &clock = clock(), seconds = m_settings.effectiveMaxRecordingSeconds()](
            CancellationToken token) { return maxRecordTimer(self, clock, seconds, token); },
        QStringLiteral("maximum duration"));
}

void AppController::startKeyStateWatch()
{
    if (m_keyStateTask) {
        m_keyStateTask->cancel();
        m_keyStateTask.reset();
    }
    m_keyStateTask = startTask([self = QPointer<AppController>(this), &clock = clock()](
                                   CancellationToken token) { return keyStateWatch(self, clock, token); },
                               QStringLiteral("key state"));
}

void AppController::endRecordingTasks()
{
    if (m_maxRecordTask)
        m_maxRecordTask->cancel();
    for (auto *task : {&m_partialTask, &m_keyStateTask}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
}

void AppController::finishRecording()
{
    if (!isRecording())
        return;
    Timeline::mark("release");
    // Ended by the maximum length or a missed release: a toggle's next step starts a take.
    m_hotkey->takeEndedByItself();
    // Whoever follows the recording state (the tray's icon redraws) hears of the stop once the
    // audio is with the engine, or once the take ended without it.
    m_state->endRecordingQuietly();
    bool announced = false;
    const auto announceStop = [this, &announced] {
        if (std::exchange(announced, true))
            return;
        m_state->announceRecording();
    };
    const auto announceOnReturn = qScopeGuard(announceStop);
    endRecordingTasks();
    Samples samples = m_audio->stop();
    const double duration = m_pressTime.msecsTo(clock().now()) / 1000.0;
    setLastSpeechSeconds(duration);
    const QString tag = m_take ? TakeLog::tag(m_take->id) : QStringLiteral("-");
    qCInfo(lcController).noquote() << QStringLiteral("take %1: recording stopped after %2 s, %3 samples")
                                          .arg(tag, QString::number(duration, 'f', 2))
                                          .arg(samples.size());
    if (const std::optional<QString> failure = m_audio->failure()) {
        // The device went away during the take: what came before it is not the take the user
        // spoke, so it is not typed.
        reportMicrophoneFailure(failure->toStdString());
        return;
    }
    if (samples.isEmpty()) {
        qCInfo(lcController).noquote() << QStringLiteral("take %1: no audio arrived").arg(tag);
        if (m_take)
            m_takeEndedEmpty = m_take->id;
        // A tap shorter than the device takes to deliver its first buffer is just too short; a
        // longer take without a single sample is a silent microphone, which the user must hear of
        // (and where to look), or the take seems to vanish.
        if (duration < minSpeakSeconds)
            m_hud->show(HUDController::State::tooShort());
        else
            m_hud->show(HUDController::State::failure(
                HUDController::HUDError::microphone, noSoundText(),
                {QStringLiteral("No sound from the microphone."), QStringLiteral("No sound.")}));
        return;
    }
    if (duration < minSpeakSeconds) {
        qCInfo(lcController).noquote() << QStringLiteral("take %1: too short").arg(tag);
        m_hud->show(HUDController::State::tooShort());
        return;
    }
    m_lastSamples = samples;
    if (!m_take) {
        m_hud->show(HUDController::State::transcribing());
        return; // a take is always begun before recording starts; defensive only
    }
    // The engine starts now: showing the pill and checking the destination (accessibility
    // calls to another process) happen while it works, not before.
    const QUuid takeId = m_take->id;
    RunningTranscription transcription = startTranscription(samples, m_take->settings.language);
    Timeline::mark("engine-start");
    announceStop();
    qCInfo(lcController).noquote() << QStringLiteral("take %1: transcription started").arg(tag);
    m_hud->show(HUDController::State::transcribing());
    resolvePressFocus(takeId);
    m_take->destination = m_take->destination.checkAtRelease(probes());
    qCInfo(lcController).noquote()
        << QStringLiteral("take %1: destination at the release: %2").arg(tag, TakeLog::verdict(m_take->destination));
    m_lastTake = m_take;
    setWorking(true);
    startDictationTask(std::move(samples), *m_take, m_dictationGeneration, m_modelSelectionGeneration,
                       std::move(transcription));
}

void AppController::retryLastTake()
{
    if (isRecording() || m_lastSamples.isEmpty() || !m_lastTake)
        return;
    preserveRawResult();
    setLastRecognizedText(std::nullopt);
    const QUuid id = QUuid::createUuid();
    modifyLifecycle([&](DictationLifecycle &lifecycle) { lifecycle.current = id; });
    Take take = *m_lastTake;
    take.id = id;
    m_take = take;
    qCInfo(lcController).noquote() << QStringLiteral("take %1: retrying the last take's audio (%2 samples)")
                                          .arg(TakeLog::tag(id))
                                          .arg(m_lastSamples.size());
    ++m_dictationGeneration;
    RunningTranscription transcription = startTranscription(m_lastSamples, take.settings.language);
    m_hud->show(HUDController::State::transcribing());
    if (m_dictationTask) {
        m_dictationTask->cancel();
        m_dictationTask.reset();
    }
    setWorking(true);
    startDictationTask(m_lastSamples, take, m_dictationGeneration, m_modelSelectionGeneration,
                       std::move(transcription));
}
