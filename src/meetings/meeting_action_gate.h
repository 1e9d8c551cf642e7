#pragma once

class MeetingWork;
class MeetingStore;

// Whether something that starts, changes or deletes a meeting would collide with work that
// runs: a take of dictation, a meeting operation, a recording, a transcription, finishing a
// recording or making notes.
class MeetingActionGate {
public:
    MeetingActionGate(const MeetingWork &operations, const MeetingStore &store);

    bool isBlocked() const;

private:
    const MeetingWork &m_operations;
    const MeetingStore &m_store;
};
