#pragma once

#include <QString>

#include <functional>
#include <optional>

// The default microphone. Buffers arrive on the audio thread, interleaved 32-bit floating point
// at the device's own rate and channel count.
class AudioInput {
public:
    struct Format {
        int sampleRate = 0;
        int channelCount = 0;
    };

    // Called on the audio thread for every buffer: `frames` frames of `format.channelCount` samples.
    using BufferHandler = std::function<void(const float *data, qsizetype frames, Format format)>;
    // Called on the thread that started the input, with the device's own words.
    using FailureHandler = std::function<void(const QString &error)>;

    struct StartResult {
        std::optional<Format> format; // present when recording started
        QString error; // the device's own words when it did not
    };

    virtual ~AudioInput() = default;

    // Opens the device and starts delivering; a failed start leaves nothing behind. A device that
    // fails while it records (the sound server went away) ends the recording: that comes once,
    // through `failed`, unless a stop came first (see lastFailure).
    virtual StartResult start(BufferHandler handler, FailureHandler failed = {}) = 0;

    // Starts without waiting for the device to open: buffers follow once it has. A failure known
    // at once is returned; one found while opening comes later, once, through `failed`, and leaves
    // nothing behind: also after a stop, unless another start came first, so that a take released
    // before its device answered still learns that it never had one. A failure while recording
    // comes as with start. An input that opens quickly may simply start.
    virtual std::optional<QString> startOpening(BufferHandler handler, FailureHandler failed)
    {
        const StartResult result = start(std::move(handler), std::move(failed));
        if (result.format)
            return std::nullopt;
        return result.error;
    }

    // Stops; when it returns, every buffer captured before it has been delivered and the
    // handler is not called any more.
    virtual void stop() = 0;

    // After a stop: the device's words when the recording it stopped had already ended because
    // the device failed (that failure is not reported through `failed` any more); nothing when
    // it recorded up to the stop.
    virtual std::optional<QString> lastFailure() const { return std::nullopt; }
};
