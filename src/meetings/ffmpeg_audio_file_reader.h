#pragma once

#include "meetings/audio_file_reader.h"

#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// Everything FFmpeg's libraries decode: the first audio track of the file, converted to
// interleaved float at its own rate and channel count. Reads local files only.
class FfmpegAudioFileReader final : public AudioFileReader {
public:
    // Throws AudioFileError when the system cannot open the file, MeetingError::invalidAudio when
    // it is no media file, has no audio track, or not one frame of it decodes.
    static std::unique_ptr<FfmpegAudioFileReader> open(const QString &path);
    ~FfmpegAudioFileReader() override;

    qint64 read(float *into, qint64 frames) override;

private:
    FfmpegAudioFileReader() = default;
    static std::unique_ptr<FfmpegAudioFileReader> openUnmeasured(const QString &path);

    // Decodes the next frame into `m_pending`; false when the track is finished.
    bool decodeMore();
    void convert(const AVFrame &frame);
    qint64 countFrames(); // decodes to the end

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_decoder = nullptr;
    SwrContext *m_converter = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    int m_inputFormat = -1; // the sample format m_converter takes
    bool m_inputEnded = false;
    bool m_finished = false;
    std::vector<float> m_pending; // decoded frames not read yet, interleaved
    std::size_t m_pendingOffset = 0; // floats of m_pending already read
};
