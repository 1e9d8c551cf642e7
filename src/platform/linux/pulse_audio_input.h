#pragma once

#include "platform/threaded_audio_input.h"

#include <QObject>

#include <memory>

// The default microphone through the sound server's own client library (PulseAudio, or
// PipeWire through pipewire-pulse), recorded at the source's own rate. Every input shares the
// process's one connection to the server (SoundServerConnection), which comes back by itself
// after the server went away, so the next recording after a restart of the server works.
//
// A start runs no process and does not wait for the sound server: the connection is made ahead
// of the first take, and the stream opens on the audio thread.
class PulseAudioInput final : public ThreadedAudioInput {
public:
    PulseAudioInput();
    ~PulseAudioInput() override;

private:
    std::unique_ptr<QObject> m_startupContext; // ends the held start-up work with this input
};
