#pragma once

#include "platform/audio_input.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class MonoResampler;

// The microphone could not start; what() carries the device's own words.
class AudioCaptureError : public std::runtime_error {
public:
    explicit AudioCaptureError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Records the microphone for dictation takes as 16 kHz mono 32-bit float samples, and reports
// an input level for every converted buffer. Start, stop and reads run on the main thread;
// conversion runs on the audio thread. A start does not wait for the device to open: the
// recording runs at once, and a device that then fails to open, or fails while it records,
// ends it and says so.
class AudioCapture {
public:
    static constexpr int targetSampleRate = 16000;

    // Without an input, the live default microphone of this desktop is used.
    explicit AudioCapture(std::unique_ptr<AudioInput> input = {});
    ~AudioCapture();
    AudioCapture(const AudioCapture &) = delete;
    AudioCapture &operator=(const AudioCapture &) = delete;

    // Starts recording into emptied samples; does nothing while running. Throws AudioCaptureError
    // when the microphone cannot start at all; a failure found later goes to onFailure.
    void start();
    // Stops and returns a copy of the samples; empty when not running.
    QList<float> stop();
    // After a stop: the device's words when the take had already ended because its device
    // failed while recording, before the stop could learn of it otherwise.
    std::optional<QString> failure() const { return m_failure; }
    // A copy of the samples so far, while recording continues.
    QList<float> currentSamples() const;

    bool isRunning() const { return m_isRunning; }

    // Receives the root-mean-square level of each converted buffer, on the audio thread.
    // Set once, before the first start.
    void setOnLevel(std::function<void(float)> onLevel) { m_onLevel = std::move(onLevel); }
    // Receives, on the main thread, the words of a device that failed after start() returned:
    // while opening or while recording, and the recording has ended then; or while opening for a
    // take already stopped (isRunning() is false), as long as no other take has started. Set
    // once, before the first start.
    void setOnFailure(std::function<void(const QString &)> onFailure) { m_onFailure = std::move(onFailure); }

    // The work of one input buffer (audio thread).
    void convertBuffer(const float *data, qsizetype frames, AudioInput::Format format);

private:
    void inputFailed(quint64 take, const QString &error);

    std::unique_ptr<AudioInput> m_input;
    std::unique_ptr<MonoResampler> m_converter; // audio thread while running; made from the first buffer's format
    QList<float> m_samples;
    mutable std::mutex m_lock; // guards m_samples only
    bool m_isRunning = false;
    quint64 m_take = 0; // counts starts, so that a failure is told only for the latest take
    std::optional<QString> m_failure;
    std::atomic<bool> m_awaitingFirstBuffer = false;
    std::function<void(float)> m_onLevel;
    std::function<void(const QString &)> m_onFailure;
};
