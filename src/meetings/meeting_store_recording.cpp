/*
 * Carries a meeting recording from start to stop. startRecording saves a record, starts the
 * recorder and launches two background tasks, live transcription and the recording limit. The
 * limit task and a lost microphone both end through stopRecording, which stops the recorder, lets
 * live transcription catch up, flushes the library and makes notes. The recording, finalizing and
 * active-meeting members decide which calls are accepted; the active meeting stays set until
 * stopRecording has finished, which keeps a new recording from starting early. Code that resumes
 * after a co_await checks that the store still exists before using it again.
 */
#include "meetings/meeting_store.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/logging.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_recorder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

VNT_DECLARE_LOGGING_CATEGORY(lcMeetings)

namespace {

QString newMeetingTitle(const QDateTime &now)
{
    return QStringLiteral("Meeting ") + MeetingFormatting::titleDateTimeText(now);
}

} // namespace

QCoro::Task<> MeetingStore::startRecording(TranscriptionFunction transcribe,
                                           std::optional<AudioInput::Format> sourceFormat)
{
    // A refusal here is shown as the store's error message and is not thrown, so callers get no
    // exception for it.
    if (m_isRecording || m_operationBusy || m_isTranscribing || m_isFinalizing || m_notesGenerationID
        || m_activeMeetingID) {
        setErrorMessage(MeetingError::description(MeetingError::busy));
        co_return;
    }
    // Set before the first co_await, so a second start is refused while the permission question is
    // still open.
    m_operationBusy = true;
    if (m_loadFailure) {
        setErrorMessage(MeetingError::description(MeetingError::damagedLibrary));
        m_operationBusy = false;
        co_return;
    }
    QPointer<MeetingStore> self(this);
    // With a given source format the recorder is only prepared as a writer further down, so
    // microphone permission is asked for only without one.
    if (!sourceFormat) {
        auto asking = m_recorder->requestPermission();
        const bool granted = co_await asking;
        if (!self)
            co_return;
        if (!granted) {
            setErrorMessage(MeetingRecorder::RecordingError::description(
                MeetingRecorder::RecordingError::microphoneAccessDenied));
            m_operationBusy = false;
            co_return;
        }
    }

    MeetingRecord record;
    record.id = QUuid::createUuid();
    record.title = newMeetingTitle(m_clock->now());
    record.createdAt = m_clock->now();
    record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    const QString audioPath = audioFilePath(record);
    // Removes this one record by id from whatever list it is given, so other changes made to the
    // library during the save survive. Both failure paths below use it.
    const auto withoutRecord = [id = record.id](QList<MeetingRecord> &records) {
        records.removeIf([&](const MeetingRecord &r) { return r.id == id; });
    };
    // The record is on disk before anything is recorded for it.
    QList<MeetingRecord> list{record};
    list.append(m_meetings);
    // The outcome carries its failure as a value, so a failed save joins the same error handling
    // as a recorder that will not start.
    auto saving = saveLibraryOutcome(list);
    std::exception_ptr failure = (co_await saving).failure;
    if (!self)
        co_return;
    if (failure) {
        revertLibrary(withoutRecord);
    } else {
        try {
            if (sourceFormat)
                m_recorder->prepareWriter(QUrl::fromLocalFile(audioPath), *sourceFormat);
            else
                m_recorder->start(QUrl::fromLocalFile(audioPath));
        } catch (...) {
            failure = std::current_exception();
            // The record is dropped only if the recorder left no file. If a file exists, the
            // record stays, so that audio can still be reached.
            if (!QFileInfo::exists(audioPath)) {
                QList<MeetingRecord> without = m_meetings;
                withoutRecord(without);
                keepLibrary(without);
            }
        }
    }
    if (failure) {
        const QString description = meetingErrorDescription(failure);
        setErrorMessage(description);
        setTranscriptionStatus(QStringLiteral("Recording failed: ") + description);
        m_operationBusy = false;
        co_return;
    }

    setActiveMeetingID(record.id);
    setRecording(true);
    setPaused(false);
    m_liveTranscriptionFailed = false;
    setErrorMessage(std::nullopt);
    setTranscriptionStatus(transcribe ? std::optional<QString>(QStringLiteral("Listening — transcript updates every few seconds"))
                                      : std::nullopt);
    if (transcribe) {
        // A fresh id marks this run of the live loop. stopRecording clears the member when it
        // gives up on the loop, after which the id held by the loop no longer matches it.
        const QUuid generation = QUuid::createUuid();
        m_liveGeneration = generation;
        setTranscribing(true);
        const QUuid id = record.id;
        m_liveTask = startTask(
            [self, id, generation, transcribe](CancellationToken token) -> QCoro::Task<> {
                if (self) {
                    auto loop = self->runLiveTranscription(id, generation, transcribe, token);
                    co_await loop;
                }
            },
            QStringLiteral("meeting live transcription"), {}, this);
    }
    armRecordingLimit();
    // From here on the recording flag and the active meeting block other starts in place of the
    // busy flag.
    m_operationBusy = false;
}

void MeetingStore::armRecordingLimit()
{
    QPointer<MeetingStore> self(this);
    m_deadlineTask = startTask(
        [self](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(self->m_recordingLimit);
            Clock *clock = self->m_clock;
            // A cancelled sleep may end in an exception, which is swallowed here; the token check
            // below decides. A sleep that fails without being cancelled therefore goes on to stop
            // the recording.
            try {
                auto sleep = clock->sleep(limit, token);
                co_await sleep;
            } catch (const std::exception &) {
            }
            if (token.isCancelled() || !self)
                co_return;
            // The handle is dropped first, because stopRecording cancels m_deadlineTask if it is
            // set, and that would be the very task it is running in.
            self->m_deadlineTask.reset();
            auto stopping = self->stopRecording();
            co_await stopping;
        },
        QStringLiteral("meeting recording limit"), {}, this);
}

// The microphone went away (the sound server quit): the recording ends as a stop would end it,
// keeping its audio and its length, and the alert says why.
void MeetingStore::recordingDeviceLost(const QString &error)
{
    if (!m_isRecording || m_isFinalizing)
        return;
    qCWarning(lcMeetings, "the microphone went away while recording: %s", qPrintable(error));
    setErrorMessage(MeetingRecorder::RecordingError::description(MeetingRecorder::RecordingError::captureFailed));
    // This function is not a coroutine and cannot await, so the stop runs in a task of its own.
    // The message set above remains unless a later step, such as a failed flush, replaces it.
    startTask(
        [self = QPointer<MeetingStore>(this)](CancellationToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto stopping = self->stopRecording();
            co_await stopping;
        },
        QStringLiteral("meeting recording stop"), {}, this);
}

QCoro::Task<> MeetingStore::stopRecording()
{
    // The user, the limit and a lost microphone can all ask for a stop. Finalizing is set below
    // before anything suspends, so a second request returns at once.
    if (!m_isRecording || m_isFinalizing || !m_activeMeetingID)
        co_return;
    const QUuid id = *m_activeMeetingID;
    QPointer<MeetingStore> self(this);
    // Set before recording is switched off, so other operations find at least one blocking flag
    // throughout.
    setFinalizing(true);
    setRecording(false);
    setPaused(false);
    if (m_deadlineTask) {
        m_deadlineTask->cancel();
        m_deadlineTask.reset();
    }
    const double seconds = m_recorder->stop();
    if (const int index = indexOf(id); index >= 0) {
        QList<MeetingRecord> copy = m_meetings;
        copy[index].duration = seconds;
        // Written with the transcript's last lines; the flush below waits for both.
        keepLibrary(copy);
    }

    if (m_liveTask) {
        // The length in frames at 16000 a second, so 90.5 seconds give 1448000. It is held only
        // while the live loop catches up and goes back to 0 afterwards.
        m_recordedFrames = qint64(seconds * 16000.0);
        if (m_isTranscribing && !m_liveTranscriptionFailed)
            setTranscriptionStatus(catchUpStatus(), catchUpPercent());
        TaskHandle live = *m_liveTask;
        // A recognizer that stops answering must not keep the library finalizing (and dictation
        // blocked) for ever; one that is merely slow keeps finishing chunks and is waited for,
        // with the catch-up's progress in the status.
        bool gaveUp = false;
        while (!live.isFinished()) {
            // Each round has its own wait, which ends when the live task finishes, when
            // m_liveProgress is called or when the timer runs out, whichever comes first.
            CancellableWait wait;
            const auto wake = wait.waker();
            live.onFinished(wake);
            const quint64 chunksBefore = m_liveChunksDone;
            m_liveProgress = wake;
            Clock *clock = m_clock;
            const std::chrono::milliseconds limit = m_liveDrainLimit;
            // The timer captures copies of the clock, the waker and the limit but not the store,
            // so it needs no check that the store is alive.
            TaskHandle timer = startTask(
                [clock, wake, limit](CancellationToken token) -> QCoro::Task<> {
                    auto sleep = clock->sleep(limit, token);
                    co_await sleep;
                    wake();
                },
                QStringLiteral("meeting live drain limit"));
            co_await wait;
            timer.cancel();
            if (!self || self->m_destroying)
                co_return;
            // The waker belongs to this round's wait, so it must not stay behind in the member
            // once the round is over.
            m_liveProgress = nullptr;
            if (live.isFinished())
                break;
            // The count tells a slow recognizer from a silent one. Going from 4 to 5 earns another
            // full limit; still 4 with the task unfinished means nothing was completed in this
            // round, and the wait ends.
            if (m_liveChunksDone == chunksBefore) {
                gaveUp = true;
                break;
            }
            if (m_isTranscribing && !m_liveTranscriptionFailed)
                setTranscriptionStatus(catchUpStatus(), catchUpPercent());
        }
        if (gaveUp) {
            // The run's id is cleared before the cancel. The failure flag set below also keeps
            // notes from being made out of a transcript that lacks its end.
            m_liveGeneration.reset();
            live.cancel();
            m_liveTranscriptionFailed = true;
            setTranscriptionStatus(joinDescription(QStringLiteral("Live transcription failed: "),
                                                   QStringLiteral("The speech model did not answer in time."),
                                                   QStringLiteral("Audio is saved; retry after stopping.")));
        }
        m_recordedFrames = 0;
    }
    // A failed flush is reported but does not end the stop: the notes step and the clearing of the
    // flags still follow.
    try {
        auto flushing = flushLibrary();
        co_await flushing;
    } catch (const std::exception &error) {
        if (!self || self->m_destroying)
            co_return;
        setErrorMessage(meetingErrorDescription(error));
    }
    if (!self || self->m_destroying)
        co_return;
    m_liveTask.reset();
    m_liveGeneration.reset();

    // The meeting is read afresh, since it may have been deleted or its transcript changed while
    // the tasks ran.
    const std::optional<MeetingRecord> stored = meeting(id);
    const bool makeNotes = stored && !stored->transcript.isEmpty() && !m_liveTranscriptionFailed;
    std::exception_ptr notesFailure;
    if (makeNotes) {
        try {
            auto notes = generateNotes(id, {}, true);
            co_await notes;
        } catch (...) {
            notesFailure = std::current_exception();
        }
    }
    if (!self || self->m_destroying)
        co_return;
    // A notes failure is stored with the meeting's id and not thrown, so the stop still finishes
    // and the flags below are cleared.
    if (notesFailure) {
        setNotesFailureID(id);
        setNotesError(joinDescription(QStringLiteral("Notes failed: "), meetingErrorDescription(notesFailure),
                                      QStringLiteral("Try creating the notes again.")));
    }
    setActiveMeetingID(std::nullopt);
    setTranscribing(false);
    setFinalizing(false);
}

void MeetingStore::pause()
{
    if (!m_isRecording || m_isPaused)
        return;
    m_recorder->pause();
    setPaused(true);
    // If live transcription has failed, its message stays in the status and is not replaced by the
    // pause text; resume follows the same rule.
    if (!m_liveTranscriptionFailed)
        setTranscriptionStatus(QStringLiteral("Paused — microphone audio is not saved"));
}

void MeetingStore::resume()
{
    if (!m_isRecording || !m_isPaused)
        return;
    // If the recorder cannot resume, the exception leaves before setPaused(false), so the meeting
    // stays paused and resume can be called again.
    try {
        m_recorder->resume();
    } catch (const std::exception &error) {
        setErrorMessage(meetingErrorDescription(error));
        throw;
    }
    setPaused(false);
    if (!m_liveTranscriptionFailed)
        setTranscriptionStatus(QStringLiteral("Listening — transcript updates every few seconds"));
}
