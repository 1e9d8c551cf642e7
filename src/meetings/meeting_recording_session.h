#pragma once

#include "core/async/cancellation_token.h"
#include "platform/audio_input.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class MeetingStore;

// The life of a meeting recording in the library: starting it (the new meeting saved first,
// the microphone, the live transcript and the recording limit), pausing and resuming the
// saving of microphone audio, and stopping it (its length saved, the live transcript caught
// up, then its notes), also when the microphone goes away. The outcome is published on the
// store.
class MeetingRecordingSession {
public:
    // MeetingStore::TranscriptionFunction.
    using TranscriptionFunction
        = std::function<QCoro::Task<QString>(std::vector<float> samples, CancellationToken token)>;

    explicit MeetingRecordingSession(MeetingStore &store)
        : m_store(store)
    {
    }

    QCoro::Task<> start(TranscriptionFunction transcribe, std::optional<AudioInput::Format> sourceFormat);
    QCoro::Task<> stop();
    void pause();
    void resume(); // throws the recorder's error
    // The microphone went away (the sound server quit).
    void deviceLost(const QString &error);
    // The recording's file could not take more audio (errno `code`): the recording ends there.
    void writeFailed(int code);

private:
    void armRecordingLimit();
    void stopSoon();

    MeetingStore &m_store;
};
