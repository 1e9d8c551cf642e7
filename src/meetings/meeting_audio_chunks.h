#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class AudioFileReader;

// Reads a whole audio file of the library (a recorded CAF file or an imported file of any
// format AudioFileReader decodes) as 30-second chunks of 16 kHz mono 32-bit float samples.
class MeetingAudioChunks {
public:
    static constexpr qint64 chunkFrames = 480000;
    static constexpr qint64 inputFrames = 8192;

    // Throws MeetingError::invalidAudio for an empty, channel-less or unconvertible file, and
    // the reader's error for a file it cannot open.
    explicit MeetingAudioChunks(const QString &path);
    ~MeetingAudioChunks();
    MeetingAudioChunks(const MeetingAudioChunks &) = delete;
    MeetingAudioChunks &operator=(const MeetingAudioChunks &) = delete;

    // The next chunk (never empty), or none when the file is finished.
    std::optional<std::vector<float>> next();

    // Frames of 16 kHz mono delivered so far, the last chunk included.
    qint64 deliveredFrames() const { return m_deliveredFrames; }
    bool isExhausted() const { return m_exhausted; }

    // Length and sample rate of an audio file, as the reader sees it; throws as the constructor.
    struct Info {
        qint64 frames = 0;
        int sampleRate = 0;
        int channels = 0;
    };
    static Info probe(const QString &path);

private:
    struct Resampler;

    std::unique_ptr<AudioFileReader> m_file;
    std::unique_ptr<Resampler> m_converter; // absent when the file is already 16 kHz mono
    bool m_exhausted = false;
    qint64 m_deliveredFrames = 0;
};

// A file the audio reader could not open or read; the reader's own words.
class AudioFileError : public std::runtime_error {
public:
    explicit AudioFileError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};
