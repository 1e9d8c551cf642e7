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

    struct StartResult {
        std::optional<Format> format; // present when recording started
        QString error; // the device's own words when it did not
    };

    virtual ~AudioInput() = default;

    // Opens the device and starts delivering; a failed start leaves nothing behind.
    virtual StartResult start(BufferHandler handler) = 0;

    // Stops; when it returns, the handler is not called any more.
    virtual void stop() = 0;
};
