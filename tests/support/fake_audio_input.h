#pragma once

#include "platform/audio_input.h"

#include <QList>

// A microphone for logic tests: the test feeds buffers itself (standing in for the audio thread).
class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(Format format = {16000, 1})
        : m_format(format)
    {
    }

    StartResult start(BufferHandler handler) override;
    void stop() override;

    // Makes the next starts fail with this error (empty: they succeed).
    void failStarts(const QString &error) { m_error = error; }
    void setFormat(Format format) { m_format = format; }

    // Delivers one interleaved buffer; ignored while stopped.
    void feed(const QList<float> &interleaved);

    bool isRunning() const { return static_cast<bool>(m_handler); }
    int startCount() const { return m_starts; }
    int stopCount() const { return m_stops; }

private:
    Format m_format;
    QString m_error;
    BufferHandler m_handler;
    int m_starts = 0;
    int m_stops = 0;
};
