#pragma once

#include "platform/threaded_audio_input.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QPointer>

#include <vector>

class QAudioSource;
class QIODevice;

// The part of QtAudioInput that lives on the audio thread.
class QtAudioInputWorker final : public QObject, public AudioThreadSource {
    Q_OBJECT

public:
    ~QtAudioInputWorker() override;

    // `choice` holds the QAudioDevice to open.
    AudioInput::StartResult open(const std::any &choice, AudioInput::BufferHandler handler,
                                 AudioInput::FailureHandler failed) override;
    void drain() override;
    void close() override;

private:
    void readAvailable();
    void stateChanged();

    QAudioSource *m_source = nullptr;
    // Qt's PulseAudio source deletes the device it handed out when the sound server goes away.
    QPointer<QIODevice> m_io;
    QAudioFormat m_format;
    QString m_description;
    AudioInput::BufferHandler m_handler;
    AudioInput::FailureHandler m_failed;
    std::vector<float> m_buffer;
};
