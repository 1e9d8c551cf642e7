/*
 * Answers what the notes area of a meeting should show and starts a notes run on request. Its
 * answers are computed on each call from three sources: its own pending id, the store's notes
 * state and the last request error of the operations. Changes in any of them are passed on as the
 * single signal changed, after which a view has to ask again. createNotes sets the pending id,
 * runs the operation as a task and clears the id when that returns.
 */
#include "meetings/meeting_notes_request.h"

#include "core/async/task_handle.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_store.h"

#include <QPointer>

MeetingNotesRequest::MeetingNotesRequest(MeetingWork &operations, MeetingStore &store, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_store(store)
{
    // A braced list needs pointers of one type, so the signals of the store and of the operations
    // take a loop each.
    for (auto signal :
         {&MeetingStore::isFinalizingChanged, &MeetingStore::isRecordingChanged, &MeetingStore::isTranscribingChanged,
          &MeetingStore::activeMeetingIDChanged, &MeetingStore::notesErrorChanged, &MeetingStore::notesFailureIDChanged,
          &MeetingStore::notesGenerationIDChanged, &MeetingStore::notesGenerationStatusChanged,
          &MeetingStore::notesCompletionIDChanged, &MeetingStore::notesCompletionMessageChanged})
        connect(&store, signal, this, &MeetingNotesRequest::changed);
    for (auto signal : {&MeetingWork::meetingOperationChanged, &MeetingWork::notesRequestErrorChanged})
        connect(&operations, signal, this, &MeetingNotesRequest::changed);
}

void MeetingNotesRequest::setPendingNotesID(const std::optional<QUuid> &id)
{
    if (m_pendingNotesID == id)
        return;
    m_pendingNotesID = id;
    emit changed();
}

bool MeetingNotesRequest::notesInProgress(const MeetingRecord &record) const
{
    // The pending id covers the time from the request until the store names the meeting it is
    // working on; without it the progress would appear late.
    return m_pendingNotesID == record.id || m_store.notesGenerationID() == record.id;
}

bool MeetingNotesRequest::notesWorking(const MeetingRecord &record) const
{
    // Finalizing counts as work for the active meeting only, as its notes may be made at the end
    // of it.
    return notesInProgress(record) || (m_store.isFinalizing() && m_store.activeMeetingID() == record.id);
}

QString MeetingNotesRequest::notesStatusText(const MeetingRecord &record) const
{
    // The store has one status for whichever meeting it works on, so it is used only when the ids
    // match; a request still pending gets the general text.
    if (m_store.notesGenerationID() == record.id && m_store.notesGenerationStatus())
        return *m_store.notesGenerationStatus();
    return QStringLiteral("Creating local meeting notes\u2026");
}

std::optional<QString> MeetingNotesRequest::notesCompletionText(const MeetingRecord &record) const
{
    // The message of an earlier run stays in the store, so it is held back while new work on the
    // same meeting goes on.
    if (notesWorking(record) || m_store.notesCompletionID() != record.id)
        return std::nullopt;
    return m_store.notesCompletionMessage();
}

std::optional<QString> MeetingNotesRequest::notesErrorText(const MeetingRecord &record) const
{
    // A failure of the generation itself takes precedence over a request error, and each is shown
    // only on the meeting it belongs to.
    if (m_store.notesError() && m_store.notesFailureID() == record.id)
        return m_store.notesError();
    if (m_operations.notesRequestError() && m_operations.notesRequestErrorID() == record.id)
        return m_operations.notesRequestError();
    return std::nullopt;
}

bool MeetingNotesRequest::showsCreateNotes(const MeetingRecord &record) const
{
    return !record.transcript.isEmpty() && m_store.activeMeetingID() != record.id;
}

bool MeetingNotesRequest::canCreateNotes() const
{
    // One notes run at a time for the whole library: work on another meeting disables the button
    // here too.
    return !(m_operations.meetingOperation() || m_store.isRecording() || m_store.isTranscribing()
             || m_store.isFinalizing() || m_pendingNotesID || m_store.notesGenerationID());
}

QString MeetingNotesRequest::createNotesTitle(const MeetingRecord &record) const
{
    if (notesInProgress(record))
        return QStringLiteral("Regenerating notes\u2026");
    return record.generatedNotes.isEmpty() ? QStringLiteral("Create notes") : QStringLiteral("Regenerate notes");
}

void MeetingNotesRequest::createNotes(const MeetingRecord &record)
{
    if (m_pendingNotesID || m_store.notesGenerationID())
        return;
    const QUuid id = record.id;
    // Set before the task starts, so a second click finds the id and returns above.
    setPendingNotesID(id);
    // The task may outlast this object, which is why self is guarded; the operations are a plain
    // pointer and must still exist when the task runs.
    MeetingWork *operations = &m_operations;
    QPointer<MeetingNotesRequest> self(this);
    startTask(
        [operations, id, self](CancellationToken) -> QCoro::Task<> {
            // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
            auto notes = operations->createMeetingNotes(id);
            co_await notes;
            // The id may have been changed through setPendingNotesID during the wait; another
            // meeting's id is left in place.
            if (self && self->m_pendingNotesID == id)
                self->setPendingNotesID(std::nullopt);
        },
        QStringLiteral("meetings.notes"));
}
