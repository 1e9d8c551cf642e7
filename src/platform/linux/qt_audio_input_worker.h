#pragma once

#include "platform/threaded_audio_input.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>

#include <vector>

class QAudioSource;
class QIODevice;

// The part of QtAudioInput that lives on the audio thread.
class QtAudioInputWorker final : public QObject, public AudioThreadSource {
    Q_OBJECT

public:
    ~QtAudioInputWorker() override;

    // `choice` holds the QAudioDevice to open.
    AudioInput::StartResult open(const std::any &choice, AudioInput::BufferHandler handler) override;
    void drain() override;
    void close() override;

private:
    void readAvailable();

    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QAudioFormat m_format;
    AudioInput::BufferHandler m_handler;
    std::vector<float> m_buffer;
};
