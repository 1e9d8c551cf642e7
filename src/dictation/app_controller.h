#pragma once

#include "cleanup/cleanup_stage.h"
#include "cleanup/cloud_key_host.h"
#include "core/async/cancellation_source.h"
#include "core/async/task_handle.h"
#include "dictation/app_controller_services.h"
#include "dictation/app_controller_stores.h"
#include "dictation/dictation_capture.h"
#include "dictation/dictation_destination.h"
#include "dictation/dictation_lifecycle.h"
#include "dictation/dictation_session.h"
#include "dictation/hud/hud_controller_state.h"
#include "dictation/meeting_dictation.h"
#include "dictation/push_to_talk_listening.h"
#include "dictation/take_state.h"
#include "settings/rewrite_mode.h"
#include "settings/settings.h"
#include "speech/speech_model_host.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QMap>

class AudioCapture;
class Clock;
class CloudKeyCheck;
class DictationDelivery;
class DictationPasteboard;
class ElectronAccessibilityPrewarmer;
class HotkeyEngine;
class HUDController;
class MeetingWork;
class ModelPreparationStatus;
class RewriteTargetTracker;
class SpeechModelSelection;
class Transcriber;

// The spine of the program: one object on the main thread, created once, that owns every
// long-lived object and runs a take from key press to delivered text. Its operations are
// spread over several files: start-up and listening (app_controller.cpp), take start and stop
// (app_controller_take.cpp), the run (app_controller_run.cpp), delivery (a part of its own,
// DictationDelivery) and commit (app_controller_delivery.cpp), settings, cancel and pending results
// (app_controller_settings.cpp). It owns parts that do the rest: what it publishes of its takes
// (TakeState), the cleanup step of a run (CleanupStage), the cloud key checks and the recovery of a
// paused cleanup (CloudKeyCheck, in src/cleanup, which reaches dictation as its CloudKeyHost) and
// the meeting operations (MeetingWork, done beside the meeting library). The stores its takes
// write are built by the program's assembly and handed in; it hands none of them out: views take
// the stores and the community clients from the assembly, and the parts and the interfaces the
// controller answers itself, not the controller.
class AppController : public DictationSession,
                      public SpeechModelHost,
                      public MeetingDictation,
                      public PushToTalkListening,
                      private CloudKeyHost {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool meetingOperation READ meetingOperation NOTIFY meetingOperationChanged)
    Q_PROPERTY(QString modeSummary READ modeSummary NOTIFY modeSummaryChanged)
    Q_PROPERTY(double lastSpeechSeconds READ lastSpeechSeconds NOTIFY lastSpeechSecondsChanged)

public:
    // One take in progress; a plain value.
    struct Take {
        QUuid id;
        DictationDestination destination;
        Settings settings;
        RewriteMode mode = RewriteMode::automatic;
        Settings::Style style = Settings::Style::default_;
        QString context;
        bool practice = false; // spoken on the first-run window's try-it step
    };

    // The raw transcript of a take that has not been delivered yet.
    struct ProducedRaw {
        QUuid id;
        QString text;
        QString appName;
    };

    using Samples = QList<float>;

    static constexpr double minSpeakSeconds = 0.5;
    static constexpr double cleanupDeadlineSeconds = CleanupStage::deadlineSeconds;
    static constexpr int cleanupByteBudget = CleanupStage::byteBudget;
    static constexpr double partialIntervalSeconds = 0.3;
    static constexpr double keyStateIntervalSeconds = 0.5;
    static constexpr double hotkeyChipSeconds = 604800.0;

    // What a take that ended without a single sample from the microphone says, with where to
    // look; and what is said, once, when a take's raw transcript is left waiting because a newer
    // take (or a change of settings) overtook it.
    static QString noSoundText()
    {
        return QStringLiteral("No sound from the microphone \u2014 check that it is on and chosen in Sound settings.");
    }
    static QString overtakenText() { return QStringLiteral("Earlier take waiting in Review results"); }

    AppController(const Settings &settings, AppControllerServices services, AppControllerStores stores,
                  QObject *parent = nullptr);
    ~AppController() override;

    // Published state.
    bool isListening() const override;
    bool isRecording() const override;
    bool isWorking() const;
    std::optional<QDateTime> pausedUntil() const override;
    std::optional<QString> lastError() const;
    std::optional<QString> lastTranscript() const { return m_lastTranscript; }
    std::optional<QString> lastRecognizedText() const override { return m_lastRecognizedText; }
    std::optional<QString> partialTranscript() const override { return m_partialTranscript; }
    double lastSpeechSeconds() const override { return m_lastSpeechSeconds; }
    const Settings &settings() const override { return m_settings; }
    // Stores the record, then reacts to the change; never saves.
    void setSettings(const Settings &settings) override;
    const DictationLifecycle &lifecycle() const;
    // What the dashboard, the tray and the results window show of the takes.
    DictationActivity &activity() const;
    QString modeSummary() const { return m_modeSummary; }
    bool meetingOperation() const;
    void setMeetingOperation(bool value);
    std::optional<QUuid> notesRequestErrorID() const;
    std::optional<QString> notesRequestError() const;

    // Forces live partial text while recording (the onboarding's first dictation).
    bool streamPartials = false;
    // While the onboarding's try-it step shows, takes spoken into this program's own window are
    // practice: shown where they were spoken, so neither pasted nor copied nor left waiting; they
    // still enter the history. A take into another application is delivered as always.
    bool practiceTakes = false;
    // Both of the above at once: the first-run window's try-it step.
    void setPractising(bool on) override
    {
        streamPartials = on;
        practiceTakes = on;
    }

    // Owned objects; they live as long as the controller.
    // The cloud key checks, the paused cleanup's recovery issue and the per-application rewrite
    // modes: what the settings and the tray ask of cleanup.
    CloudKeyCheck &cloudKeys() const { return *m_cloudKeys; }
    RewriteTargetTracker &rewriteTargets() const { return *m_rewriteTargets; }
    ModelPreparationStatus &modelPreparation() const { return *m_modelPreparation; }
    // The meeting operations (start, notes, import, transcribe again): refused while conflicting
    // work runs; failures land in lastError and the notes request texts.
    MeetingWork &meetingOperations() const { return *m_meetingOperations; }
    HotkeyEngine &hotkey() const override { return *m_hotkey; }
    AudioCapture &audio() const { return *m_audio; }
    Transcriber &transcriber() const { return *m_transcriber; }
    SpeechModelSource &speechModels() const { return *m_services.speechModels; }
    HUDController &hud() const { return *m_hud; }
    ElectronAccessibilityPrewarmer &electronAccessibility() const { return *m_electronAccessibility; }
    // The speech-model operations (select, readiness, preparation).
    SpeechModelSelection &modelSelection() const { return *m_modelSelection; }
    Clock &clock() const override { return *m_services.clock; }
    // Whether an on-device language model exists here (never on Linux).
    bool onDeviceRewriteAvailable() const { return m_services.onDeviceRewriteAvailable; }
    // Whether takes are cleaned up: a provider other than none is chosen and can run here (a
    // stored on-device choice without the model cleans nothing).
    bool cleanupIsOn() const;

    // Plain state, readable for views and tests.
    bool preserveActiveTakeDuringCloudTransition() const { return m_preserveActiveTakeDuringCloudTransition; }
    const std::optional<Take> &take() const { return m_take; }
    const std::optional<Take> &lastTake() const { return m_lastTake; }
    const std::optional<ProducedRaw> &producedRaw() const { return m_producedRaw; }
    const Samples &lastSamples() const { return m_lastSamples; }
    qint64 dictationGeneration() const { return m_dictationGeneration; }
    qint64 modelSelectionGeneration() const override { return m_modelSelectionGeneration; }
    QDateTime pressTime() const { return m_pressTime; }

    // Listening and pause.
    bool startListening() override;
    void stopListening();
    void pause(double seconds) override;
    void resume() override;
    void hotkeyChanged(Hotkey key) override;

    // Take start and stop.
    DictationCapture captureConfiguration(const DictationDestination &destination) const;
    // Whether a press now would start a take (listening, not paused, no take or meeting in the way).
    bool pressWouldRecord() const;
    void openMicrophoneAtKeyDown();
    void closeUnclaimedMicrophone();
    void beginRecording(const DictationDestination &destination, const std::optional<DictationCapture> &capture);
    void finishRecording();
    bool shouldShowHotkeyChip() const;
    QString snippetTriggersPrompt() const;
    void retryLastTake();

    // The run and delivery. A run may be handed its transcription already under way: the
    // release starts the engine before it shows the pill and checks the destination.
    using RunningTranscription = std::shared_ptr<QCoro::Task<QString>>;
    QCoro::Task<> runDictation(Samples samples, Take take, qint64 dictationGeneration, qint64 modelSelectionGeneration,
                               CancellationToken token, RunningTranscription transcription = {});
    QCoro::Task<> deliver(QString text, Take take, DictationDestination destination, QString label,
                          CancellationToken token);
    void commitTake(const QUuid &takeId, bool updateLastTranscript);
    void recordFirstUse();

    // Quitting (the tray's Quit, a logout's SIGTERM): a take being transcribed or cleaned up runs
    // on to its delivery and its history entry until `until` at most, while this turns the event
    // loop. A cleanup still running quitCleanupLead before then is given up for the raw words, as
    // a cancelled one is, so that they still land in time.
    void finishTakeBeforeQuit(std::chrono::steady_clock::time_point until);
    static constexpr std::chrono::milliseconds quitCleanupLead{1500};

    // Settings, cancel and pending results.
    void cancelTake() override;
    void preserveRawResult();
    void copyPendingResult(const QUuid &id);
    void dismissPendingResult(const QUuid &id);

    // Meeting operations: refused while conflicting work runs; failures land in lastError and
    // the notes request texts. The meetings window asks the controller, which lends the meeting
    // library its transcriber (MeetingWork does the work).
    QCoro::Task<> startMeeting();
    QCoro::Task<> createMeetingNotes(QUuid id);
    QCoro::Task<> importMeeting(QString path);
    QCoro::Task<> retranscribeMeeting(QUuid id);

    // What meeting work asks of dictation.
    bool isTakeActive() const override { return takeInProgress(); }
    QString speechLanguage() const override { return m_settings.language; }
    void setMeetingError(const std::optional<QString> &description) override { setLastError(description); }

    // What the speech-model operations need of the controller.
    QString whisperModel() const override;
    void storeWhisperModel(const QString &model) override;
    void setModelSelectionGeneration(qint64 generation) override;
    bool isMeetingBusy() const override;
    void clearLastError() override;
    // How loading the selected speech model went (null: it loaded). A model that is not on this
    // computer shows in the status line, with the download's reason, until a load succeeds.
    void reportSpeechModelLoad(const std::exception_ptr &error);

    // This program's own application id, never a rewrite target of its own.
    static QString ownAppId();
    // What the pill adds to a result while the history cannot be saved, and its short form.
    static QString historyUnsavedNotice();
    static QString historyUnsavedShortNotice();

    // Steps of the controller's own tasks, run on the main thread when they resume.
    void publishPartial(const QString &text);

    // The take's way into the destination field or onto the clipboard.
    const DictationDelivery &delivery() const { return *m_delivery; }

    // The word count of a text: pieces between Unicode white space.
    static int wordCount(const QString &text);

signals:
    void isListeningChanged();
    void isWorkingChanged();
    void pausedUntilChanged();
    void lastErrorChanged();
    void lastTranscriptChanged();
    void lastSpeechSecondsChanged();
    void lifecycleChanged();
    void modeSummaryChanged();
    void meetingOperationChanged();
    void notesRequestErrorChanged();
    // A finished take was written to the history and counted (the usage upload follows it).
    void takeCommitted();

private slots:
    void frontmostApplicationChanged();

private:
    static void fillLiveDefaults(AppControllerServices &services);

    // Published setters: each notifies on every assignment.
    void setListening(bool value);
    void setRecording(bool value);
    void setWorking(bool value);
    void setPausedUntil(const std::optional<QDateTime> &value);
    void setLastError(const std::optional<QString> &value) override;
    void setLastTranscript(const std::optional<QString> &value);
    void setLastRecognizedText(const std::optional<QString> &value);
    void setPartialTranscript(const std::optional<QString> &value);
    void setLastSpeechSeconds(double value);
    void setModeSummary(const QString &value);
    // Assigns settings that a take under way survives (the cloud key checks' changes).
    void setSettingsKeepingTake(const Settings &settings) override;
    void modifyLifecycle(const std::function<void(DictationLifecycle &)> &edit);

    void settingsDidChange(const Settings &old);
    void saveSettings();
    void beginTake(const DictationDestination &destination, const std::optional<DictationCapture> &capture);
    void reportMicrophoneFailure(const std::string &error);
    // Tells, once the pill shows what comes next, that an overtaken take's words wait.
    void tellOvertaken();
    void microphoneFailed(const QString &error);
    void endRecordingTasks();
    void startPartials();
    void startMaxRecordTimer();
    void startKeyStateWatch();
    // Asks the destination for its focused field, once per take: after the pill is up, or at the
    // release when that comes first.
    void resolvePressFocus(const QUuid &takeId);
    void startDictationTask(Samples samples, Take take, qint64 dictationGeneration, qint64 modelSelectionGeneration,
                            RunningTranscription transcription = {});
    RunningTranscription startTranscription(const Samples &samples, const QString &language);
    bool takeInProgress() const override { return isRecording() || isWorking(); }
    bool isLive(const QUuid &takeId, const CancellationToken &token) const;
    DictationPasteboard &pasteboard() const { return *m_services.platform.pasteboard; }
    const DestinationProbes &probes() const { return m_services.platform.probes; }


    AppControllerServices m_services;
    AppControllerStores m_stores;

    std::unique_ptr<TakeState> m_state;
    // Why the history is not being saved, while it is not: it stays in lastError until a save
    // succeeds, whatever else is reported and cleared meanwhile.
    std::optional<QString> m_historySaveError;
    std::optional<QString> m_lastTranscript;
    std::optional<QString> m_lastRecognizedText;
    std::optional<QString> m_partialTranscript;
    double m_lastSpeechSeconds = 0;
    Settings m_settings;
    QString m_modeSummary = QStringLiteral("Raw transcript — rewriting off");
    bool m_preserveActiveTakeDuringCloudTransition = false;
    std::optional<Take> m_take;
    std::optional<Take> m_lastTake;
    std::optional<ProducedRaw> m_producedRaw;

    std::unique_ptr<CleanupStage> m_cleanup;
    std::unique_ptr<CloudKeyCheck> m_cloudKeys;
    std::unique_ptr<RewriteTargetTracker> m_rewriteTargets;
    std::unique_ptr<ModelPreparationStatus> m_modelPreparation;
    std::unique_ptr<MeetingWork> m_meetingOperations;
    std::unique_ptr<AudioCapture> m_audio;
    std::unique_ptr<HUDController> m_hud;
    std::unique_ptr<DictationDelivery> m_delivery;
    std::unique_ptr<ElectronAccessibilityPrewarmer> m_electronAccessibility;
    // False from the start of destruction: work that may end after the controller (a
    // transcription) checks it before touching anything of the controller.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Cancelled by the destructor: waits that a cancelled run deliberately sits out (the paste
    // settling) still end when the controller goes, so no run is left suspended.
    CancellationSource m_lifetime;
    // Cancelled when a quit can wait no longer for a cleanup: the take goes on with its raw words.
    CancellationSource m_quitting;
    std::unique_ptr<HotkeyEngine> m_hotkey;
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<SpeechModelSelection> m_modelSelection;

    std::optional<TaskHandle> m_maxRecordTask;
    std::optional<TaskHandle> m_partialTask;
    std::optional<TaskHandle> m_keyStateTask;
    std::optional<TaskHandle> m_dictationTask;
    std::optional<TaskHandle> m_resumeTask;
    QDateTime m_pressTime;
    // The microphone opened inside the key event, for the press that follows; its error, if any.
    bool m_microphoneOpenedAtKeyDown = false;
    std::optional<std::string> m_keyDownMicrophoneError;
    Samples m_lastSamples;
    std::optional<QUuid> m_takeEndedEmpty; // the take whose release found no audio at all
    std::optional<QUuid> m_pressFocusResolved; // the take whose focused field was asked for
    qint64 m_modelSelectionGeneration = 0;
    qint64 m_dictationGeneration = 0;
};
