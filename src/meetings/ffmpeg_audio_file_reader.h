#pragma once

#include "meetings/audio_decoder_module_api.h"
#include "meetings/audio_file_reader.h"

// Everything FFmpeg's libraries decode, through the decoder module: the first audio track of the
// file as interleaved float at its own rate and channel count. Reads local files only.
class FfmpegAudioFileReader final : public AudioFileReader {
public:
    // Throws AudioFileError when the system cannot open the file or the decoder module cannot be
    // loaded (which is logged with the loader's words), MeetingError::invalidAudio when it is no
    // media file, has no audio track, or not one frame of it decodes.
    static std::unique_ptr<FfmpegAudioFileReader> open(const QString &path);
    ~FfmpegAudioFileReader() override;

    qint64 read(float *into, qint64 frames) override;

private:
    FfmpegAudioFileReader(const VntDecoderModule &module, VntDecoder *decoder)
        : m_module(module)
        , m_decoder(decoder)
    {
    }

    const VntDecoderModule &m_module;
    VntDecoder *m_decoder;
};
