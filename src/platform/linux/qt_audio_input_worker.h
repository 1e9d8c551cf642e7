#pragma once

#include "platform/audio_input.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>

#include <vector>

class QAudioSource;
class QIODevice;

// The part of QtAudioInput that lives on the audio thread.
class QtAudioInputWorker final : public QObject {
    Q_OBJECT

public:
    AudioInput::StartResult open(const QAudioDevice &device, AudioInput::BufferHandler handler);
    void close();

private:
    void readAvailable();

    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QAudioFormat m_format;
    AudioInput::BufferHandler m_handler;
    std::vector<float> m_buffer;
};
