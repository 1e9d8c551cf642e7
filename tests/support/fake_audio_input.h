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

    StartResult start(BufferHandler handler, FailureHandler failed = {}) override;
    std::optional<QString> startOpening(BufferHandler handler, FailureHandler failed) override;
    void stop() override;
    std::optional<QString> lastFailure() const override { return m_lastFailure; }

    // Makes the next starts fail with this error (empty: they succeed).
    void failStarts(const QString &error) { m_error = error; }
    void setFormat(Format format) { m_format = format; }

    // Makes the next startOpening calls leave the device opening until the test opens it or
    // lets it fail (as a device that takes a while on the audio thread).
    void holdOpens(bool hold) { m_holdOpens = hold; }
    bool isOpening() const { return static_cast<bool>(m_pending); }
    // Finishes the open under way: buffers are delivered from now on.
    void finishOpening();
    // The open under way fails: reported as the input would, once; also after a stop, until
    // the next start.
    void failOpening(const QString &error);
    // The running device goes away (the sound server quit): no more buffers. Told through the
    // start's failure handler at once, or else found by the next stop.
    void loseDevice(const QString &error, bool toldAtOnce = true);

    // Delivers one interleaved buffer; ignored while stopped or opening.
    void feed(const QList<float> &interleaved);

    bool isRunning() const { return static_cast<bool>(m_handler); }
    int startCount() const { return m_starts; }
    int stopCount() const { return m_stops; }

private:
    Format m_format;
    QString m_error;
    BufferHandler m_handler;
    bool m_holdOpens = false;
    BufferHandler m_pending;
    FailureHandler m_failed;
    std::optional<QString> m_lost;
    std::optional<QString> m_lastFailure;
    int m_starts = 0;
    int m_stops = 0;
};
