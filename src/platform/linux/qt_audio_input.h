#pragma once

#include "platform/audio_input.h"

#include <QAudioDevice>

class QThread;
class QtAudioInputWorker;

// The default microphone through Qt Multimedia, recorded on a thread of its own (the audio
// thread) at the device's own rate. The default is the sound server's default source where it
// can be learned (PulseAudio or PipeWire's pulse server), else Qt's.
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    StartResult start(BufferHandler handler) override;
    void stop() override;

    // The device a recording would use now; null when there is none.
    static QAudioDevice defaultDevice();

private:
    QThread *m_thread;
    QtAudioInputWorker *m_worker;
};
