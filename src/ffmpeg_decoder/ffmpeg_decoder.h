#pragma once

#include "meetings/audio_decoder_module_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// Why decoding failed; caught at the module's entry points and handed over as a VntDecoderError.
struct DecoderFailure {
    VntDecoderErrorKind kind;
    std::string message;
};

// Everything FFmpeg's libraries decode: the first audio track of the file, converted to
// interleaved float at its own rate and channel count. Reads local files only.
class FfmpegDecoder final {
public:
    // Throws DecoderFailure: a file error when the system cannot open the file, invalid audio
    // when it is no media file, has no audio track, or not one frame of it decodes.
    static std::unique_ptr<FfmpegDecoder> open(const std::string &path);
    ~FfmpegDecoder();

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    std::int64_t frames() const { return m_frames; }

    std::int64_t read(float *into, std::int64_t frames);

private:
    FfmpegDecoder() = default;
    static std::unique_ptr<FfmpegDecoder> openUnmeasured(const std::string &path);

    // Decodes the next frame into `m_pending`; false when the track is finished.
    bool decodeMore();
    void convert(const AVFrame &frame);
    std::int64_t countFrames(); // decodes to the end

    int m_sampleRate = 0;
    int m_channels = 0;
    std::int64_t m_frames = 0;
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
