/*
 * Runs the long meeting jobs as coroutines on the store: starting a recording, making notes,
 * importing and transcribing again. Starting, importing and re-transcribing first check for
 * conflicting work, then raise m_meetingOperation until the job ends; notes leave that flag alone
 * and rely on the store's notes generation id. Import and re-transcription share runTranscription,
 * which owns the cancellation source and reports failures through dictation. After an await, a
 * QPointer to the object tells whether its members may still be touched.
 */
#include "meetings/meeting_operations.h"

#include "core/async/is_cancellation.h"
#include "dictation/meeting_dictation.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_store.h"
#include "speech/transcriber.h"

namespace {

const QString kNotesRefused
    = QStringLiteral("Notes could not start while another meeting operation is running. Retry when it finishes.");

} // namespace

MeetingOperations::MeetingOperations(MeetingStore &store, Transcriber &transcriber, MeetingDictation &dictation,
                                     QObject *parent)
    : MeetingWork(parent)
    , m_store(store)
    , m_transcriber(&transcriber)
    , m_dictation(dictation)
{
}

void MeetingOperations::setMeetingOperation(bool value)
{
    m_meetingOperation = value;
    emit meetingOperationChanged();
}

// The id and the message change together before the one signal, so a listener never sees a message
// paired with another meeting's id. Setting the same pair again is silent.
void MeetingOperations::setNotesRequestError(const std::optional<QUuid> &id, const std::optional<QString> &message)
{
    if (m_notesRequestErrorID == id && m_notesRequestError == message)
        return;
    m_notesRequestErrorID = id;
    m_notesRequestError = message;
    emit notesRequestErrorChanged();
}

bool MeetingOperations::isRecordingMeeting() const
{
    return m_store.isRecording();
}

bool MeetingOperations::isBusy() const
{
    return m_meetingOperation || m_store.isRecording() || m_store.isTranscribing() || m_store.isFinalizing();
}

// Differs from isBusy: a dictation take counts here, while a transcription running in the store
// does not. startMeeting adds that test itself.
bool MeetingOperations::takeOrMeetingWorkRuns() const
{
    return m_dictation.isTakeActive() || m_meetingOperation || m_store.isRecording() || m_store.isFinalizing();
}

QCoro::Task<> MeetingOperations::startMeeting()
{
    MeetingStore &store = m_store;
    if (takeOrMeetingWorkRuns() || store.isTranscribing())
        co_return;
    // The object may be destroyed while the store is awaited; without this check the flag would be
    // written into freed memory.
    QPointer<MeetingOperations> self(this);
    setMeetingOperation(true);
    m_dictation.setMeetingError(std::nullopt);
    // The language is the one set when the meeting starts, for its whole live transcript.
    const QString language = m_dictation.speechLanguage();
    // The function given to the store holds a guarded pointer and not this object, so a
    // transcriber that goes away mid-meeting ends in MeetingError::missing and not in a dangling
    // call.
    QPointer<Transcriber> transcriber = m_transcriber;
    MeetingStore::TranscriptionFunction transcribe
        = [transcriber, language](std::vector<float> samples, CancellationToken token) -> QCoro::Task<QString> {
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

QCoro::Task<> MeetingOperations::createMeetingNotes(QUuid id)
{
    MeetingStore &store = m_store;
    // A refusal here leaves a message for the meeting, where the other operations just return.
    if (m_meetingOperation || store.isRecording() || store.isTranscribing() || store.isFinalizing()
        || store.notesGenerationID()) {
        setNotesRequestError(id, kNotesRefused);
        co_return;
    }
    QPointer<MeetingOperations> self(this);
    setNotesRequestError(std::nullopt, std::nullopt);
    std::exception_ptr failure;
    try {
        auto notes = store.generateNotes(id, {}, false);
        co_await notes;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    const QString description = meetingErrorDescription(failure);
    m_dictation.setMeetingError(description);
    // The dictation error is set by now. When the store itself names this meeting as failed, no
    // request error is added for the same failure.
    if (store.notesFailureID() == id)
        co_return;
    setNotesRequestError(id,
                         joinDescription(QStringLiteral("Notes failed: "), description,
                                         QStringLiteral("Try creating the notes again.")));
}

QCoro::Task<> MeetingOperations::importMeeting(QString path)
{
    return runTranscription([this, path](CancellationToken token) { return importAndTranscribe(path, token); });
}

QCoro::Task<> MeetingOperations::retranscribeMeeting(QUuid id)
{
    return runTranscription([this, id](CancellationToken token) { return retranscribeStored(id, token); });
}

// Only asks for the cancel. The source stays in place, and canCancelMeetingTranscription stays
// true, until runTranscription sees the work end.
void MeetingOperations::cancelMeetingTranscription()
{
    if (m_meetingTranscription)
        m_meetingTranscription->cancel();
}

QCoro::Task<> MeetingOperations::runTranscription(std::function<QCoro::Task<>(CancellationToken)> work)
{
    if (takeOrMeetingWorkRuns() || !m_transcriber)
        co_return;
    QPointer<MeetingOperations> self(this);
    // The source exists before the flag is raised and is gone before it is lowered, so a listener
    // to meetingOperationChanged reads a matching canCancelMeetingTranscription.
    m_meetingTranscription.emplace();
    const CancellationToken token = m_meetingTranscription->token();
    setMeetingOperation(true);
    std::exception_ptr failure;
    try {
        auto working = work(token);
        co_await working;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_meetingTranscription.reset();
    // A cancel the user asked for is no error to report again.
    if (failure && !isCancellation(failure))
        m_dictation.setMeetingError(meetingErrorDescription(failure));
    setMeetingOperation(false);
}

QCoro::Task<> MeetingOperations::importAndTranscribe(QString path, CancellationToken token)
{
    QPointer<MeetingOperations> self(this);
    auto importing = m_store.importAudio(path, token);
    const MeetingRecord record = co_await importing;
    if (!self)
        co_return;
    // runTranscription checked the transcriber, but it may have gone during the import. The
    // language is also read only now, so a change made meanwhile counts.
    if (!m_transcriber)
        throw MeetingError(MeetingError::missing);
    const QString language = m_dictation.speechLanguage();
    auto transcribing = m_store.transcribeImported(record, MeetingStore::recognizer(*m_transcriber), language, token);
    co_await transcribing;
}

// Looks the record up by id, so the store's present version is used. An unknown id throws, and
// runTranscription shows that as the failure. Nothing is awaited between its transcriber check and
// the use here.
QCoro::Task<> MeetingOperations::retranscribeStored(QUuid id, CancellationToken token)
{
    const QString language = m_dictation.speechLanguage();
    const auto record = m_store.meeting(id);
    if (!record)
        throw MeetingError(MeetingError::missing);
    auto transcribing = m_store.retranscribe(*record, MeetingStore::recognizer(*m_transcriber), language, token);
    co_await transcribing;
}
