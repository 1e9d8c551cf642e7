#include "ffmpeg_decoder/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// FFmpeg's demuxers of audio and video files, as its "-demuxers" list names them.
constexpr const char allowedContainers[]
    = "mov,matroska,ogg,mp3,aac,flac,wav,w64,aiff,caf,au,asf,avi,flv,mpegts,mpeg,amr,amrnb,amrwb,ac3,eac3,"
      "dts,dtshd,truehd,mlp,ape,wv,tta,tak,mpc,mpc8,loas,oma,rm,xwma,voc,shn,dsf,nut,mxf";

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void throwFileError(int code)
{
    throw DecoderFailure{VNT_DECODER_FILE_ERROR, errorText(code)};
}

[[noreturn]] void throwInvalidAudio()
{
    throw DecoderFailure{VNT_DECODER_INVALID_AUDIO, {}};
}

// An error of the system (no access, an I/O error) keeps its words; anything the libraries
// could not make sense of is not audio we can use.
[[noreturn]] void throwOpenError(int code)
{
    const int system = -code;
    if (system > 0 && system < 4096 && system != EINVAL && system != ENOSYS)
        throwFileError(code);
    throwInvalidAudio();
}

} // namespace

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open(const std::string &path)
{
    std::unique_ptr<FfmpegDecoder> reader = openUnmeasured(path);
    if (reader->m_frames > 0)
        return reader;
    // A container that states no length is measured by decoding it once; reading starts afresh.
    const std::int64_t frames = reader->countFrames();
    reader = openUnmeasured(path);
    reader->m_frames = frames;
    return reader;
}

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::openUnmeasured(const std::string &path)
{
    av_log_set_level(AV_LOG_FATAL);
    std::unique_ptr<FfmpegDecoder> reader(new FfmpegDecoder);
    // The "file:" protocol and nothing else: a name must not be read as a URL, and a playlist
    // inside the file must not reach the network. Only the containers of audio and video files:
    // a playlist (HLS, DASH) or a concat list names audio kept elsewhere, so the file the
    // library keeps would hold none of it.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedContainers, 0);
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&reader->m_format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        throwOpenError(opened);
    if (avformat_find_stream_info(reader->m_format, nullptr) < 0)
        throwInvalidAudio();

    AVStream *stream = nullptr;
    for (unsigned i = 0; i < reader->m_format->nb_streams && !stream; ++i) {
        if (reader->m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = reader->m_format->streams[i];
    }
    if (!stream)
        throwInvalidAudio();
    reader->m_stream = stream->index;
    for (unsigned i = 0; i < reader->m_format->nb_streams; ++i) {
        if (int(i) != stream->index)
            reader->m_format->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throwInvalidAudio();
    reader->m_decoder = avcodec_alloc_context3(codec);
    if (!reader->m_decoder || avcodec_parameters_to_context(reader->m_decoder, stream->codecpar) < 0
        || avcodec_open2(reader->m_decoder, codec, nullptr) < 0)
        throwInvalidAudio();
    AVCodecContext &decoder = *reader->m_decoder;
    if (decoder.sample_rate <= 0 || decoder.ch_layout.nb_channels <= 0)
        throwInvalidAudio();
    reader->m_sampleRate = decoder.sample_rate;
    reader->m_channels = decoder.ch_layout.nb_channels;
    reader->m_packet = av_packet_alloc();
    reader->m_frame = av_frame_alloc();
    if (!reader->m_packet || !reader->m_frame)
        throwInvalidAudio();

    // A length guessed from the bit rate can be seconds off; such a file is measured by open().
    const bool guessed = reader->m_format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (!guessed && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        reader->m_frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, decoder.sample_rate});
    else if (!guessed && reader->m_format->duration != AV_NOPTS_VALUE && reader->m_format->duration > 0)
        reader->m_frames = av_rescale(reader->m_format->duration, decoder.sample_rate, AV_TIME_BASE);

    // A file that only looks like media (a renamed text, a file cut off before its audio)
    // fails here, before anyone relies on it.
    while (reader->m_pending.empty() && reader->decodeMore()) {}
    if (reader->m_pending.empty())
        throwInvalidAudio();
    return reader;
}

FfmpegDecoder::~FfmpegDecoder()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    swr_free(&m_converter);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
}

std::int64_t FfmpegDecoder::read(float *into, std::int64_t frames)
{
    const std::size_t wanted = std::size_t(frames) * std::size_t(m_channels);
    std::size_t copied = 0;
    while (copied < wanted) {
        if (m_pendingOffset == m_pending.size()) {
            m_pending.clear();
            m_pendingOffset = 0;
            if (!decodeMore())
                break;
            continue;
        }
        const std::size_t take = std::min(wanted - copied, m_pending.size() - m_pendingOffset);
        std::memcpy(into + copied, m_pending.data() + m_pendingOffset, take * sizeof(float));
        copied += take;
        m_pendingOffset += take;
    }
    return std::int64_t(copied / std::size_t(m_channels));
}

bool FfmpegDecoder::decodeMore()
{
    while (!m_finished) {
        const int received = avcodec_receive_frame(m_decoder, m_frame);
        if (received == 0) {
            convert(*m_frame);
            av_frame_unref(m_frame);
            return true;
        }
        if (received == AVERROR_EOF) {
            m_finished = true;
            break;
        }
        if (received != AVERROR(EAGAIN))
            throwFileError(received);
        if (m_inputEnded) {
            m_finished = true;
            break;
        }
        const int demuxed = av_read_frame(m_format, m_packet);
        if (demuxed == AVERROR_EOF) {
            m_inputEnded = true;
            avcodec_send_packet(m_decoder, nullptr);
            continue;
        }
        if (demuxed < 0)
            throwFileError(demuxed);
        if (m_packet->stream_index == m_stream) {
            // A damaged packet loses its few milliseconds, not the rest of the meeting.
            const int sent = avcodec_send_packet(m_decoder, m_packet);
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                av_packet_unref(m_packet);
                throwFileError(sent);
            }
        }
        av_packet_unref(m_packet);
    }
    return false;
}

void FfmpegDecoder::convert(const AVFrame &frame)
{
    if (frame.sample_rate != m_sampleRate || frame.ch_layout.nb_channels != m_channels)
        throwInvalidAudio();
    if (!m_converter || frame.format != m_inputFormat) {
        swr_free(&m_converter);
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, m_channels);
        if (swr_alloc_set_opts2(&m_converter, &layout, AV_SAMPLE_FMT_FLT, m_sampleRate, &layout,
                                AVSampleFormat(frame.format), m_sampleRate, 0, nullptr)
                < 0
            || swr_init(m_converter) < 0)
            throwInvalidAudio();
        m_inputFormat = frame.format;
    }
    const int room = swr_get_out_samples(m_converter, frame.nb_samples);
    if (room <= 0)
        return;
    const std::size_t start = m_pending.size();
    m_pending.resize(start + std::size_t(room) * std::size_t(m_channels));
    auto *out = reinterpret_cast<uint8_t *>(m_pending.data() + start);
    const int made
        = swr_convert(m_converter, &out, room, const_cast<const uint8_t **>(frame.extended_data), frame.nb_samples);
    if (made < 0)
        throwFileError(made);
    m_pending.resize(start + std::size_t(made) * std::size_t(m_channels));
}

std::int64_t FfmpegDecoder::countFrames()
{
    std::int64_t counted = std::int64_t(m_pending.size() / std::size_t(m_channels));
    const std::size_t kept = m_pending.size();
    while (decodeMore()) {
        counted += std::int64_t((m_pending.size() - kept) / std::size_t(m_channels));
        m_pending.resize(kept);
    }
    return counted;
}
