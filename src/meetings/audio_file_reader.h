#pragma once

#include <QString>

#include <memory>

// An audio file decoded to interleaved 32-bit float frames at its own rate and channel count.
// libsndfile reads the formats it knows (the recorder's CAF, WAV, FLAC, Ogg); FFmpeg's
// libraries read the rest: M4A/AAC, Opus in WebM, MP3, and the first audio track of a video.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // The length in frames: exact where the format says it, else the container's estimate.
    qint64 frames() const { return m_frames; }

    // Reads up to `frames` frames into `into` (room for frames × channels floats); fewer only at
    // the end of the file, 0 once it is finished. Throws AudioFileError when the file cannot be
    // read on.
    virtual qint64 read(float *into, qint64 frames) = 0;

    // Throws AudioFileError for a file that is missing or cannot be opened, and
    // MeetingError::invalidAudio for one that no reader decodes, that has no audio or no frames.
    static std::unique_ptr<AudioFileReader> open(const QString &path);

protected:
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
};
