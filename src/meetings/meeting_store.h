#pragma once

#include "core/async/cancellation_source.h"
#include "core/async/cancellation_token.h"
#include "core/async/task_handle.h"
#include "meetings/meeting_audio_import.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_library_file.h"
#include "meetings/meeting_live_transcription.h"
#include "meetings/meeting_notes_generation.h"
#include "meetings/meeting_record.h"
#include "meetings/meeting_recording_session.h"
#include "meetings/meeting_summarizer.h"
#include "platform/audio_input.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class MeetingLibraryWriter;
class MeetingRecorder;
class QThreadPool;
class Transcriber;

// The meeting library while the program runs: the meetings, the current recording and its
// live transcript, imports and re-transcriptions, and notes generation, all as published
// state on the main thread. "meetings.json" is only ever written off the main thread, atomically:
// a change the user makes is published at once and written straight away (saveLibrary), and an
// operation whose outcome rests on it (a deletion, the start of a recording, notes) goes on only
// once it is on disk; transcript lines, which come every few seconds, are written together a
// little later (keepLibrary), and the operation that made them finishes only once they are on
// disk.
//
// The store holds the library, its published state and its writes, and the edits and deletions
// (meeting_store.cpp); the work of each other concern is done by a part of its own that
// publishes through the store: reading the folder at start (MeetingLibraryFile), the recording
// (MeetingRecordingSession), its live transcript (MeetingLiveTranscription), importing and
// transcribing saved audio (MeetingAudioImport) and notes (MeetingNotesGeneration).
class MeetingStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<MeetingRecord> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool isFinalizing READ isFinalizing NOTIFY isFinalizingChanged)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)

    friend class MeetingAudioImport;
    friend class MeetingLiveTranscription;
    friend class MeetingNotesGeneration;
    friend class MeetingRecordingSession;

public:
    // Samples (16 kHz mono) in, recognized text out; may throw. Once the token is cancelled (the
    // store has given up on it) it ends with CancelledError instead of answering, so that what it
    // holds is freed even when the engine behind it never answers.
    using TranscriptionFunction
        = std::function<QCoro::Task<QString>(std::vector<float> samples, CancellationToken token)>;
    // The speech recognizer lent for saved audio: samples and a language ("auto" or a code), and
    // the operation's token as above.
    using Recognizer
        = std::function<QCoro::Task<QString>(std::vector<float> samples, QString language, CancellationToken token)>;

    static constexpr qint64 readAtOnceLimit = MeetingLibraryFile::readAtOnceLimit;
    static constexpr qint64 librarySizeLimit = MeetingLibraryFile::librarySizeLimit;
    static constexpr qint64 liveMinimumFrames = 64000;
    static constexpr qint64 liveMaximumFrames = 80000;
    static constexpr std::chrono::milliseconds livePollInterval{500};
    // How long a stop waits for a live transcription that finishes no chunk before it lets it
    // go; one that keeps answering, however slowly, is waited for until it has caught up.
    static constexpr std::chrono::milliseconds liveDrainLimit{30000};

    // Creates the folder (0700, also corrected when it exists) and loads "meetings.json": at
    // once up to readAtOnceLimit bytes, a larger one on a worker (isLoading until it is
    // published; operations are refused as busy meanwhile). Never fails: a library that cannot
    // be loaded leaves the store empty, refusing changes, with the reason in errorMessage.
    // Without a recorder, a live one is made; without a clock, the system clock is used.
    MeetingStore(const QString &directory, std::unique_ptr<MeetingRecorder> recorder,
                 std::chrono::seconds recordingLimit, Clock *clock = nullptr, QObject *parent = nullptr);
    ~MeetingStore() override;

    // Published state.
    const QList<MeetingRecord> &meetings() const { return m_meetings; }
    bool isRecording() const { return m_isRecording; }
    bool isTranscribing() const { return m_isTranscribing; }
    bool isPaused() const { return m_isPaused; }
    bool isFinalizing() const { return m_isFinalizing; }
    // An import is copying its file into the library and measuring it (before its transcription).
    bool isImporting() const { return m_isImporting; }
    std::optional<QString> notesError() const { return m_notesError; }
    std::optional<QUuid> notesFailureID() const { return m_notesFailureID; }
    std::optional<QUuid> notesGenerationID() const { return m_notesGenerationID; }
    std::optional<QString> notesGenerationStatus() const { return m_notesGenerationStatus; }
    // How many of the notes' parts are done, in percent, while the status tells so.
    std::optional<double> notesGenerationPercent() const { return m_notesGenerationPercent; }
    std::optional<QUuid> notesCompletionID() const { return m_notesCompletionID; }
    std::optional<QString> notesCompletionMessage() const { return m_notesCompletionMessage; }
    std::optional<QUuid> activeMeetingID() const { return m_activeMeetingID; }
    std::optional<QString> transcriptionStatus() const { return m_transcriptionStatus; }
    // How much of a saved recording has been transcribed, in percent, while the status tells so.
    std::optional<double> transcriptionPercent() const { return m_transcriptionPercent; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // Any meeting work that blocks dictation and model changes.
    bool isBusy() const { return m_isRecording || m_isTranscribing || m_isFinalizing; }

    // Constant and private state, readable for views and tests.
    QString directory() const { return m_directory; }
    // "meetings.json" in the folder.
    QString libraryPath() const;
    QString folder() const { return m_directory; }
    MeetingRecorder &recorder() const { return *m_recorder; }
    std::chrono::seconds recordingLimit() const { return m_recordingLimit; }
    bool loadFailure() const { return m_loadFailure; }
    bool isLoading() const { return m_loading; }
    bool operationBusy() const { return m_operationBusy; }
    bool liveTranscriptionFailed() const { return m_liveTranscriptionFailed; }
    // The meeting's audio file: the folder joined with the last component of its file name.
    QString audioFilePath(const MeetingRecord &record) const;
    std::optional<MeetingRecord> meeting(const QUuid &id) const;

    // Publishes `records` at once and writes them off the main thread without waiting for more
    // changes; finishes when they (or a newer library) are on disk. Throws PosixError when that
    // write failed, which is also published as errorMessage; the change then stays, and goes to
    // disk with the next write, as kept changes do.
    QCoro::Task<> saveLibrary(QList<MeetingRecord> records);
    // Publishes `records` at once and has them written soon, off the main thread, together
    // with any change that follows quickly; a failed write is published as an error.
    void keepLibrary(const QList<MeetingRecord> &records);
    // Finishes when every kept change is on disk; throws PosixError when the write failed.
    QCoro::Task<> flushLibrary();
    MeetingLibraryWriter &libraryWriter() const { return *m_writer; }

    // Edits: throws MeetingError at once for a refusal (nothing published); otherwise publishes
    // the edit and writes it off the main thread, the returned task finishing when it is on
    // disk. When the write fails the edit is taken back (the library shows what the disk holds),
    // the failure is published as errorMessage and the task throws it.
    QCoro::Task<> updateMeeting(const MeetingRecord &record);
    // Deletion: the record leaves the published list at once and the task finishes once the
    // library without it is on disk and its audio file is removed. Throws MeetingError for a
    // refusal (nothing published) and file errors; when the library could not be written the
    // record is put back and stays on disk with its audio.
    QCoro::Task<> deleteMeeting(MeetingRecord record);

    // Recording. startRecording never throws: every outcome is published. Without a
    // transcription function the meeting is recorded without a live transcript; with a source
    // format no microphone is used (the caller feeds the recorder).
    QCoro::Task<> startRecording(TranscriptionFunction transcribe = {},
                                 std::optional<AudioInput::Format> sourceFormat = std::nullopt);
    QCoro::Task<> stopRecording();
    void pause();
    void resume(); // throws the recorder's error

    // Notes: throws MeetingError for refusals (nothing published) and the generation's error
    // after publishing it as notesError.
    QCoro::Task<> generateNotes(QUuid id, MeetingSummarizer::Responder responder = {}, bool automatic = false,
                                CancellationToken token = {});
    void notesProgressMessage(int completed, int total);

    // Import and saved-audio transcription.
    // Copies the file off the main thread (isImporting meanwhile) and stores the length of the
    // audio the copy holds; cancelling `token` ends it at once with CancelledError and leaves
    // nothing behind. The new record comes first in the library, marked incomplete until its
    // transcription finishes.
    QCoro::Task<MeetingRecord> importAudio(QString sourcePath, CancellationToken token = {});
    QCoro::Task<> transcribeImported(MeetingRecord record, Recognizer recognizer, QString language,
                                     CancellationToken token = {});
    QCoro::Task<> retranscribe(MeetingRecord record, Recognizer recognizer, QString language,
                               CancellationToken token = {});
    // The recognizer of a transcriber.
    static Recognizer recognizer(Transcriber &transcriber);
    // Where imports copy and measure their files: the global pool unless a test holds its own.
    void setImportWorkersForTesting(QThreadPool *pool) { m_importWorkers = pool; }
    // How long a stop waits for a live transcription that finishes no chunk (liveDrainLimit
    // unless a test shortens it).
    void setLiveDrainLimitForTesting(std::chrono::milliseconds limit) { m_live.setDrainLimit(limit); }

    // Flag setters (notify on change); the store's operations use them, tests may too.
    void setRecording(bool value);
    void setTranscribing(bool value);
    void setFinalizing(bool value);
    void setNotesGenerationID(const std::optional<QUuid> &id);
    void setNotesFailureID(const std::optional<QUuid> &id);

signals:
    void meetingsChanged();
    void isRecordingChanged();
    void isTranscribingChanged();
    void isPausedChanged();
    void isFinalizingChanged();
    void isImportingChanged();
    // An imported meeting was added to the library (and is on disk); its transcription follows.
    void meetingImported(QUuid id);
    // A meeting's audio was transcribed to its end (an import, or "Transcribe again").
    void transcriptionFinished(QUuid id);
    void notesErrorChanged();
    void notesFailureIDChanged();
    void notesGenerationIDChanged();
    void notesGenerationStatusChanged();
    void notesCompletionIDChanged();
    void notesCompletionMessageChanged();
    void activeMeetingIDChanged();
    void transcriptionStatusChanged();
    void errorMessageChanged();

private:
    void load();
    void finishLoading(MeetingLibraryFile::Loaded library);
    void refuseChanges(const QString &failure);
    void setPaused(bool value);
    void setImporting(bool value);
    void setNotesError(const std::optional<QString> &value);
    void setNotesGenerationStatus(const std::optional<QString> &value, std::optional<double> percent = std::nullopt);
    void setNotesCompletionID(const std::optional<QUuid> &value);
    void setNotesCompletionMessage(const std::optional<QString> &value);
    void setActiveMeetingID(const std::optional<QUuid> &value);
    void setTranscriptionStatus(const std::optional<QString> &value, std::optional<double> percent = std::nullopt);
    void setErrorMessage(const std::optional<QString> &value);
    void publishMeetings(const QList<MeetingRecord> &records);
    // Takes back a change whose write failed: `undo` is applied to the library as it is now, so
    // that later changes stay, and the result is published and becomes what the next write puts
    // on disk.
    void revertLibrary(const std::function<void(QList<MeetingRecord> &)> &undo);
    // saveLibrary for callers that take a failed write back themselves: the failure, if any.
    struct SaveOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<SaveOutcome> saveLibraryOutcome(QList<MeetingRecord> records);
    QCoro::Task<> saveEdit(QList<MeetingRecord> records, MeetingRecord before, MeetingRecord after);
    int indexOf(const QUuid &id) const;
    // The recording was transcribed live and its transcript has not reached the end of the audio
    // its file holds (the loop failed, was given up on, or is still behind).
    bool liveTranscriptCutShort() const;

    void libraryWriteFailed(int code);

    // The parts that do the work of each concern; they live as long as the store.
    MeetingRecordingSession m_recording{*this};
    MeetingLiveTranscription m_live{*this};
    MeetingAudioImport m_import{*this};
    MeetingNotesGeneration m_notesGeneration{*this};

    QList<MeetingRecord> m_meetings;
    bool m_isRecording = false;
    bool m_isTranscribing = false;
    bool m_isPaused = false;
    bool m_isFinalizing = false;
    bool m_isImporting = false;
    QThreadPool *m_importWorkers = nullptr;
    std::optional<QString> m_notesError;
    std::optional<QUuid> m_notesFailureID;
    std::optional<QUuid> m_notesGenerationID;
    std::optional<QString> m_notesGenerationStatus;
    std::optional<double> m_notesGenerationPercent;
    std::optional<QUuid> m_notesCompletionID;
    std::optional<QString> m_notesCompletionMessage;
    std::optional<QUuid> m_activeMeetingID;
    std::optional<QString> m_transcriptionStatus;
    std::optional<double> m_transcriptionPercent;
    std::optional<QString> m_errorMessage;

    QString m_directory;
    std::unique_ptr<MeetingRecorder> m_recorder;
    std::chrono::seconds m_recordingLimit;
    Clock *m_clock;
    std::optional<TaskHandle> m_liveTask;
    std::optional<QUuid> m_liveGeneration;
    std::unique_ptr<MeetingLibraryWriter> m_writer;
    bool m_liveTranscriptionFailed = false;
    // What the user was told when the current recording's file could not be written.
    std::optional<QString> m_recordingWriteFailure;
    std::optional<TaskHandle> m_deadlineTask;
    bool m_loadFailure = false;
    bool m_loading = false;
    bool m_operationBusy = false;
    bool m_destroying = false;
    // Cancelled when the store goes: a transcription of saved audio still waiting on its
    // recognizer then ends, and what it holds is freed.
    CancellationSource m_lifetime;
};
