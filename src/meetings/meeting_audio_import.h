#pragma once

#include "core/async/cancellation_token.h"
#include "meetings/meeting_record.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class MeetingStore;

// Bringing audio into the library and turning saved audio into a transcript: copying a file
// the user picked into the meetings folder as a new meeting, and transcribing a meeting's
// audio file in 30-second chunks, line by line, followed by its notes. The outcome is
// published on the store.
class MeetingAudioImport {
public:
    // MeetingStore::Recognizer.
    using Recognizer
        = std::function<QCoro::Task<QString>(std::vector<float> samples, QString language, CancellationToken token)>;

    explicit MeetingAudioImport(MeetingStore &store)
        : m_store(store)
    {
    }

    QCoro::Task<MeetingRecord> importAudio(QString sourcePath, CancellationToken token);
    QCoro::Task<> transcribeSavedAudio(MeetingRecord record, Recognizer recognizer, QString language,
                                       CancellationToken token);

private:
    MeetingStore &m_store;
};
