#pragma once

#include "core/async/cancellation_token.h"
#include "meetings/meeting_summarizer.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

class MeetingStore;

// Making a meeting's notes from its transcript for the library: the refusals, the summarizer's
// run with its progress, the save of the notes (and of the suggested title, unless the user
// named the meeting), and the outcome published on the store.
class MeetingNotesGeneration {
public:
    explicit MeetingNotesGeneration(MeetingStore &store)
        : m_store(store)
    {
    }

    // MeetingStore::generateNotes.
    QCoro::Task<> generate(QUuid id, MeetingSummarizer::Responder responder, bool automatic, CancellationToken token);

private:
    MeetingStore &m_store;
};
