/*
 * Carries the deletion of the selected meeting from confirmation to outcome. Requesting and
 * cancelling only switch the flag behind the confirmation; deleteSelected() lowers it, consults
 * the gate and the selection, and starts a coroutine that ends in meetingDeleted() or an alert.
 */
#include "meetings/meeting_deletion.h"

#include "meetings/meeting_error.h"
#include "meetings/meeting_selection.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_alert.h"

#include <QPointer>

MeetingDeletion::MeetingDeletion(MeetingWork &operations, MeetingStore &store, MeetingSelection &selection,
                                 MeetingsAlert &alert, std::function<void()> beforeDelete, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_selection(selection)
    , m_alert(alert)
    , m_gate(operations, store)
    , m_beforeDelete(std::move(beforeDelete))
{
}

void MeetingDeletion::setShowDelete(bool value)
{
    if (m_showDelete == value)
        return;
    m_showDelete = value;
    emit showDeleteChanged();
}

void MeetingDeletion::requestDelete()
{
    setShowDelete(true);
}

void MeetingDeletion::cancelDelete()
{
    setShowDelete(false);
}

void MeetingDeletion::deleteSelected()
{
    setShowDelete(false);
    // Checked at the moment of confirming, because other work may have begun since the request.
    if (m_gate.isBlocked())
        return;
    const auto record = m_selection.selectedMeeting();
    if (!record)
        return;
    if (m_beforeDelete)
        m_beforeDelete();
    // The task is not awaited here: deleteMeeting() catches the store's failure and reports it
    // itself.
    deleteMeeting(*record);
}

QCoro::Task<> MeetingDeletion::deleteMeeting(MeetingRecord record)
{
    // This object may be destroyed while the coroutine is suspended, so the guard is tested after
    // the wait and before any member is used.
    QPointer<MeetingDeletion> self(this);
    std::exception_ptr failure;
    try {
        auto deleting = m_store.deleteMeeting(record);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        emit meetingDeleted();
        co_return;
    }
    QString message = meetingErrorDescription(failure);
    // The meeting has left the library but its audio stayed: say where, so the file is not
    // left behind unnoticed.
    if (!m_store.meeting(record.id))
        message += QStringLiteral("\n\nThe meeting was removed, but its audio file could not be deleted: ")
            + m_store.audioFilePath(record);
    m_alert.show(message);
}
