/*
 * Runs the controller's meeting work: recording with live transcription, notes, import and
 * repeated transcription. Each coroutine first checks that no conflicting work is under way, then
 * hands the job to the meeting store and awaits it. Recording, import and retranscription hold the
 * meeting operation flag while they wait, which keeps the others from starting. Import and
 * retranscription also share one cancellation source, which exists only while one of them runs.
 * The controller can be destroyed during an await, so its members are used afterwards only once a
 * guarded pointer shows it is still there.
 */
#include "dictation/app_controller.h"

#include "core/async/is_cancellation.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_store.h"
#include "speech/transcriber.h"

#include <QPointer>

namespace {

const QString kNotesRefused =
    QStringLiteral("Notes could not start while another meeting operation is running. Retry when it finishes.");

} // namespace

// The meeting id and message change as a pair, and setting the same pair again emits nothing. Two
// empty values clear the error.
void AppController::setNotesRequestError(const std::optional<QUuid> &id, const std::optional<QString> &message)
{
    if (m_notesRequestErrorID == id && m_notesRequestError == message)
        return;
    m_notesRequestErrorID = id;
    m_notesRequestError = message;
    emit notesRequestErrorChanged();
}

QCoro::Task<> AppController::startMeeting()
{
    MeetingStore &store = *m_meetingStore;
    // A refused start returns silently. Unlike import and retranscription, it also gives way to a
    // transcription running in the store.
    if (m_isRecording || m_isWorking || m_meetingOperation || store.isRecording() || store.isTranscribing()
        || store.isFinalizing())
        co_return;
    QPointer<AppController> self(this);
    setMeetingOperation(true);
    setLastError(std::nullopt);
    // The language is the one set when the meeting starts, for its whole live transcript.
    const QString language = m_settings.language;
    QPointer<Transcriber> transcriber(m_transcriber.get());
    MeetingStore::TranscriptionFunction transcribe = [transcriber, language](std::vector<float> samples,
                                                                             CancellationToken token) -> QCoro::Task<QString> {
        // The store may call this after the transcriber is gone; the guarded pointer turns that
        // into a meeting error instead of a dangling access.
        if (!transcriber)
            throw MeetingError(MeetingError::missing);
        auto recognition = transcriber->transcribe(std::move(samples), language, std::move(token));
        co_return co_await recognition;
    };
    auto starting = store.startRecording(std::move(transcribe));
    co_await starting;
    if (self)
        setMeetingOperation(false);
}

QCoro::Task<> AppController::createMeetingNotes(QUuid id)
{
    MeetingStore &store = *m_meetingStore;
    // Notes check neither m_isRecording nor m_isWorking, so dictation does not hold them off. A
    // refusal here is reported against the meeting, not dropped silently.
    if (m_meetingOperation || store.isRecording() || store.isTranscribing() || store.isFinalizing()
        || store.notesGenerationID()) {
        setNotesRequestError(id, kNotesRefused);
        co_return;
    }
    QPointer<AppController> self(this);
    setNotesRequestError(std::nullopt, std::nullopt);
    std::exception_ptr failure;
    try {
        auto notes = store.generateNotes(id, {}, false);
        co_await notes;
    } catch (...) {
        failure = std::current_exception();
    }
    // Success needs no further step, because the earlier request error was cleared before the work
    // began.
    if (!failure || !self)
        co_return;
    const QString description = meetingErrorDescription(failure);
    setLastError(description);
    // When the store already names this meeting as the one whose notes failed, only the last error
    // is set and no second request error is added.
    if (store.notesFailureID() == id)
        co_return;
    setNotesRequestError(id, joinDescription(QStringLiteral("Notes failed: "), description,
                                             QStringLiteral("Try creating the notes again.")));
}

QCoro::Task<> AppController::importMeeting(QString path)
{
    MeetingStore &store = *m_meetingStore;
    if (m_isRecording || m_isWorking || m_meetingOperation || store.isRecording() || store.isFinalizing())
        co_return;
    QPointer<AppController> self(this);
    // The operation flag checked above ensures that this does not replace the source of a
    // transcription still running.
    m_meetingTranscription.emplace();
    const CancellationToken token = m_meetingTranscription->token();
    setMeetingOperation(true);
    std::exception_ptr failure;
    try {
        auto importing = store.importAudio(path, token);
        const MeetingRecord record = co_await importing;
        if (!self)
            co_return;
        // Read after the import, so a language changed while the file was being imported still
        // counts. Retranscription reads it before its only await.
        const QString language = m_settings.language;
        auto transcribing = store.transcribeImported(record, MeetingStore::recognizer(*m_transcriber), language, token);
        co_await transcribing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_meetingTranscription.reset();
    // A cancel the user asked for is no error to report again.
    if (failure && !isCancellation(failure))
        setLastError(meetingErrorDescription(failure));
    setMeetingOperation(false);
}

// Only requests the stop; the waiting coroutine then drops the source and clears the operation
// flag itself. With no import or retranscription running, it does nothing.
void AppController::cancelMeetingTranscription()
{
    if (m_meetingTranscription)
        m_meetingTranscription->cancel();
}

QCoro::Task<> AppController::retranscribeMeeting(QUuid id)
{
    MeetingStore &store = *m_meetingStore;
    if (m_isRecording || m_isWorking || m_meetingOperation || store.isRecording() || store.isFinalizing())
        co_return;
    QPointer<AppController> self(this);
    m_meetingTranscription.emplace();
    const CancellationToken token = m_meetingTranscription->token();
    setMeetingOperation(true);
    const QString language = m_settings.language;
    std::exception_ptr failure;
    try {
        const auto record = store.meeting(id);
        // Thrown inside the try so that an unknown id takes the common path below: the error is
        // shown, the source dropped and the flag cleared.
        if (!record)
            throw MeetingError(MeetingError::missing);
        auto transcribing = store.retranscribe(*record, MeetingStore::recognizer(*m_transcriber), language, token);
        co_await transcribing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_meetingTranscription.reset();
    if (failure && !isCancellation(failure))
        setLastError(meetingErrorDescription(failure));
    setMeetingOperation(false);
}
