#pragma once

#include "platform/threaded_audio_input.h"

#include <QString>

struct pa_stream;
class SoundServerConnection;

// One recording from the sound server's default source, through its client library: the
// part of PulseAudioInput that the audio thread opens and closes. Buffers come on the library's
// own thread as 32-bit float at the source's own rate and channel count.
class PulseRecordStream final : public AudioThreadSource {
public:
    explicit PulseRecordStream(SoundServerConnection &connection);
    ~PulseRecordStream() override;
    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    // `choice` is not used: the server records from its default source.
    AudioInput::StartResult open(const std::any &choice, AudioInput::BufferHandler deliver,
                                 AudioInput::FailureHandler failed) override;
    void drain() override;
    void close() override;

    // The words of a recording that could not start because no sound server answers.
    static QString serverNotRunning();

private:
    AudioInput::StartResult openLocked(AudioInput::BufferHandler deliver);
    void closeLocked();
    void readAvailable();
    void stateChanged();

    SoundServerConnection &m_connection;
    // What follows is used with the connection's loop locked.
    pa_stream *m_stream = nullptr;
    AudioInput::Format m_format;
    QString m_description;
    AudioInput::BufferHandler m_deliver;
    AudioInput::FailureHandler m_failed; // set once the recording runs
};
