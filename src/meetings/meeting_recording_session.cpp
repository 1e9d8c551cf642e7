/*
 * Carries one meeting recording from its first saved record to its finished notes, keeping all
 * state on the store. A start reserves the store, saves the new record, opens the recorder,
 * publishes the recording state and then sets off the live transcript and the time limit. The
 * limit, a lost microphone and a failed write all end in the store's stopRecording(), as a user's
 * stop does. The methods are coroutines or start tasks where they must wait, and since the store
 * can go away during a wait, they check a QPointer before using it again.
 */
#include "meetings/meeting_recording_session.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/logging.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <cstring>

VNT_DECLARE_LOGGING_CATEGORY(lcMeetings)

namespace {

QString newMeetingTitle(const QDateTime &now)
{
    return QStringLiteral("Meeting ") + MeetingFormatting::titleDateTimeText(now);
}

} // namespace

QCoro::Task<> MeetingRecordingSession::start(TranscriptionFunction transcribe,
                                             std::optional<AudioInput::Format> sourceFormat)
{
    // The test and the flag set after it run without a suspension between them, so of two starts
    // in a row the second finds m_operationBusy set and is turned away. Each later exit that
    // leaves the store alive has to clear the flag again, or no meeting could be started any more.
    if (m_store.m_isRecording || m_store.m_operationBusy || m_store.m_isTranscribing || m_store.m_isFinalizing
        || m_store.m_notesGenerationID || m_store.m_activeMeetingID) {
        m_store.setErrorMessage(MeetingError::description(MeetingError::busy));
        co_return;
    }
    m_store.m_operationBusy = true;
    // The save below writes the list held in memory plus the new record, so a library that failed
    // to load must not get that far.
    if (m_store.m_loadFailure) {
        m_store.setErrorMessage(MeetingError::description(MeetingError::damagedLibrary));
        m_store.m_operationBusy = false;
        co_return;
    }
    QPointer<MeetingStore> self(&m_store);
    // With a source format the audio comes in through the recorder's writeBuffer(), so no
    // microphone is opened and no permission is asked for.
    if (!sourceFormat) {
        auto asking = m_store.m_recorder->requestPermission();
        const bool granted = co_await asking;
        if (!self)
            co_return;
        if (!granted) {
            m_store.setErrorMessage(
                MeetingRecorder::RecordingError::description(MeetingRecorder::RecordingError::microphoneAccessDenied));
            m_store.m_operationBusy = false;
            co_return;
        }
    }

    MeetingRecord record;
    record.id = QUuid::createUuid();
    record.title = newMeetingTitle(m_store.m_clock->now());
    record.createdAt = m_store.m_clock->now();
    // The recorder accepts only a path ending in ".caf" that does not exist yet; a fresh UUID
    // gives each meeting a name of its own.
    record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    const QString audioPath = m_store.audioFilePath(record);
    const auto withoutRecord = [id = record.id](QList<MeetingRecord> &records) {
        records.removeIf([&](const MeetingRecord &r) { return r.id == id; });
    };
    // The record is on disk before anything is recorded for it.
    QList<MeetingRecord> list{record};
    // The new record goes in front of the older ones.
    list.append(m_store.m_meetings);
    auto saving = m_store.saveLibraryOutcome(list);
    // A failed save comes back as a value and is not thrown, so it can share the error exit below
    // with a recorder that would not open.
    std::exception_ptr failure = (co_await saving).failure;
    if (!self)
        co_return;
    if (failure) {
        // Takes back by id just this one record, whatever else the list holds by now.
        m_store.revertLibrary(withoutRecord);
    } else {
        try {
            if (sourceFormat)
                m_store.m_recorder->prepareWriter(QUrl::fromLocalFile(audioPath), *sourceFormat);
            else
                m_store.m_recorder->start(QUrl::fromLocalFile(audioPath));
        } catch (...) {
            failure = std::current_exception();
            // The record is removed only when no audio file was created, for instance when the
            // microphone would not open. If a file is there, the record stays, as it is what
            // refers to that file.
            if (!QFileInfo::exists(audioPath)) {
                // Starts from the store's present list and not from the one built before the save,
                // which may be out of date after the wait.
                QList<MeetingRecord> without = m_store.m_meetings;
                withoutRecord(without);
                m_store.keepLibrary(without);
            }
        }
    }
    if (failure) {
        const QString description = meetingErrorDescription(failure);
        m_store.setErrorMessage(description);
        m_store.setTranscriptionStatus(QStringLiteral("Recording failed: ") + description);
        m_store.m_operationBusy = false;
        co_return;
    }

    // stop() leaves the last recording's write failure in place; without this reset the new
    // meeting would be marked incomplete when it ends.
    m_store.m_recordingWriteFailure.reset();
    m_store.setActiveMeetingID(record.id);
    m_store.setRecording(true);
    m_store.setPaused(false);
    m_store.m_liveTranscriptionFailed = false;
    m_store.setErrorMessage(std::nullopt);
    m_store.setTranscriptionStatus(
        transcribe ? std::optional<QString>(QStringLiteral("Listening — transcript updates every few seconds"))
                   : std::nullopt);
    // Moves the function away, so the status text above has to test it first.
    if (transcribe)
        m_store.m_live.start(record.id, std::move(transcribe));
    armRecordingLimit();
    m_store.m_operationBusy = false;
}

void MeetingRecordingSession::armRecordingLimit()
{
    QPointer<MeetingStore> self(&m_store);
    // The handle is kept on the store so that stop() can cancel the limit when the recording ends
    // earlier.
    m_store.m_deadlineTask = startTask(
        [self](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(self->m_recordingLimit);
            Clock *clock = self->m_clock;
            // An exception from the sleep decides nothing by itself. The token does: a cancelled
            // wait ends here, any other outcome goes on to stop the recording.
            try {
                auto sleep = clock->sleep(limit, token);
                co_await sleep;
            } catch (const std::exception &) {
            }
            if (token.isCancelled() || !self)
                co_return;
            // stop() cancels whatever handle it finds, so the handle is dropped first; otherwise
            // the stop would cancel the very task it runs in.
            self->m_deadlineTask.reset();
            auto stopping = self->stopRecording();
            co_await stopping;
        },
        QStringLiteral("meeting recording limit"), {}, &m_store);
}

// The microphone went away (the sound server quit): the recording ends as a stop would end it,
// keeping its audio and its length, and the alert says why.
void MeetingRecordingSession::deviceLost(const QString &error)
{
    // Once stop() has begun, a late report is ignored, so it neither replaces the message nor asks
    // for a second stop.
    if (!m_store.m_isRecording || m_store.m_isFinalizing)
        return;
    qCWarning(lcMeetings, "the microphone went away while recording: %s", qPrintable(error));
    m_store.setErrorMessage(
        MeetingRecorder::RecordingError::description(MeetingRecorder::RecordingError::captureFailed));
    stopSoon();
}

// The recording's file is full (or its disk went read-only, or the quota is used up): nothing
// more can be kept, so the recording ends as a stop would end it, with the length its file
// holds, marked as cut short, and the alert says why and how much was saved.
void MeetingRecordingSession::writeFailed(int code)
{
    if (!m_store.m_isRecording || m_store.m_isFinalizing)
        return;
    qCWarning(lcMeetings, "the meeting recording could not be written: %s", std::strerror(code));
    // The length comes from the frames that reached the file: 960000 frames at 16000 a second are
    // reported as 60 seconds.
    const QString description = recordingWriteFailureDescription(
        code, double(m_store.m_recorder->framesWritten()) / double(MeetingRecorder::sampleRate));
    // Stored before the stop, which reads it to mark the meeting as incomplete and then does not
    // report the same failure twice.
    m_store.m_recordingWriteFailure = description;
    m_store.setErrorMessage(description);
    stopSoon();
}

// Lets the two plain callbacks above request a stop they cannot await. The QPointer covers a store
// destroyed before the task gets to run.
void MeetingRecordingSession::stopSoon()
{
    startTask(
        [self = QPointer<MeetingStore>(&m_store)](CancellationToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto stopping = self->stopRecording();
            co_await stopping;
        },
        QStringLiteral("meeting recording stop"), {}, &m_store);
}

QCoro::Task<> MeetingRecordingSession::stop()
{
    if (!m_store.m_isRecording || m_store.m_isFinalizing || !m_store.m_activeMeetingID)
        co_return;
    const QUuid id = *m_store.m_activeMeetingID;
    QPointer<MeetingStore> self(&m_store);
    // Finalizing goes up before recording goes down, so a listener to either signal does not find
    // both false, and start() keeps refusing during the change.
    m_store.setFinalizing(true);
    m_store.setRecording(false);
    m_store.setPaused(false);
    if (m_store.m_deadlineTask) {
        m_store.m_deadlineTask->cancel();
        m_store.m_deadlineTask.reset();
    }
    // Has to come before the length is saved and the transcript catches up: it flushes the
    // converter's last frames, so only now is the number of seconds final.
    const double seconds = m_store.m_recorder->stop();
    // The file may have failed only now, with the converter's last frames: say so as well.
    if (const std::optional<int> failure = m_store.m_recorder->writeFailure();
        failure && !m_store.m_recordingWriteFailure) {
        m_store.m_recordingWriteFailure = recordingWriteFailureDescription(*failure, seconds);
        m_store.setErrorMessage(*m_store.m_recordingWriteFailure);
    }
    // The record is looked up by id and may be gone, in which case no length is saved but the
    // shutdown still runs to its end.
    if (const int index = m_store.indexOf(id); index >= 0) {
        QList<MeetingRecord> copy = m_store.m_meetings;
        copy[index].duration = seconds;
        copy[index].recordingIncomplete = m_store.m_recordingWriteFailure.has_value();
        // Written with the transcript's last lines; the flush below waits for both.
        m_store.keepLibrary(copy);
    }

    if (m_store.m_liveTask) {
        auto catchingUp = m_store.m_live.catchUp(seconds);
        co_await catchingUp;
        // QPointer becomes null only in ~QObject, after the store's own destructor body has run,
        // so m_destroying is tested as well.
        if (!self || self->m_destroying)
            co_return;
        // A live transcript that failed or was given up on stops short of the audio.
        if (const int index = m_store.indexOf(id); index >= 0 && m_store.liveTranscriptCutShort()) {
            QList<MeetingRecord> copy = m_store.m_meetings;
            copy[index].transcriptIncomplete = true;
            m_store.keepLibrary(copy);
        }
    }
    // Waits for the writes queued by keepLibrary(). A failure is shown but does not end the
    // method: the notes are still tried and the state below is still cleared.
    try {
        auto flushing = m_store.flushLibrary();
        co_await flushing;
    } catch (const std::exception &error) {
        if (!self || self->m_destroying)
            co_return;
        // A recording stopped by its full disk has said why; the library failing on that same
        // disk tells nothing new.
        if (!m_store.m_recordingWriteFailure)
            m_store.setErrorMessage(meetingErrorDescription(error));
    }
    if (!self || self->m_destroying)
        co_return;
    m_store.m_liveTask.reset();
    m_store.m_liveGeneration.reset();

    const std::optional<MeetingRecord> stored = m_store.meeting(id);
    // Notes are made from a transcript with text in it, and not after the live transcription
    // failed.
    const bool makeNotes = stored && !stored->transcript.isEmpty() && !m_store.m_liveTranscriptionFailed;
    std::exception_ptr notesFailure;
    if (makeNotes) {
        try {
            auto notes = m_store.generateNotes(id, {}, true);
            co_await notes;
        } catch (...) {
            // Held back until the check below has shown that the store is still there to take the
            // message.
            notesFailure = std::current_exception();
        }
    }
    if (!self || self->m_destroying)
        co_return;
    if (notesFailure) {
        m_store.setNotesFailureID(id);
        m_store.setNotesError(joinDescription(QStringLiteral("Notes failed: "), meetingErrorDescription(notesFailure),
                                              QStringLiteral("Try creating the notes again.")));
    }
    // Cleared last, after the notes: until then the active meeting and the finalizing flag each
    // make start() answer that the store is busy.
    m_store.setActiveMeetingID(std::nullopt);
    m_store.setTranscribing(false);
    m_store.setFinalizing(false);
}

void MeetingRecordingSession::pause()
{
    if (!m_store.m_isRecording || m_store.m_isPaused)
        return;
    m_store.m_recorder->pause();
    m_store.setPaused(true);
    // After a failed live transcription the status text is left alone, so the pause does not hide
    // the failure.
    if (!m_store.m_liveTranscriptionFailed)
        m_store.setTranscriptionStatus(QStringLiteral("Paused — microphone audio is not saved"));
}

void MeetingRecordingSession::resume()
{
    if (!m_store.m_isRecording || !m_store.m_isPaused)
        return;
    try {
        m_store.m_recorder->resume();
    } catch (const std::exception &error) {
        // The paused flag has not been touched yet, so after a failure the store still says
        // paused, which matches the recorder, and the user can try again. The error is thrown on
        // for the caller to end its own step.
        m_store.setErrorMessage(meetingErrorDescription(error));
        throw;
    }
    m_store.setPaused(false);
    if (!m_store.m_liveTranscriptionFailed)
        m_store.setTranscriptionStatus(QStringLiteral("Listening — transcript updates every few seconds"));
}
