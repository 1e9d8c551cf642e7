/*
 * Asks the two objects it refers to afresh on each call and keeps no answer, so a result holds
 * only for that moment and both must outlive the gate.
 */
#include "meetings/meeting_action_gate.h"

#include "dictation/meeting_dictation.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_store.h"

MeetingActionGate::MeetingActionGate(const MeetingWork &operations, const MeetingStore &store)
    : m_operations(operations)
    , m_store(store)
{
}

bool MeetingActionGate::isBlocked() const
{
    return m_operations.dictation().isTakeActive() || m_operations.meetingOperation() || m_store.isRecording()
        || m_store.isTranscribing() || m_store.isFinalizing() || m_store.notesGenerationID().has_value();
}
