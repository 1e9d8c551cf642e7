// The decoder module's only exported symbol: a table of plain C functions. No exception leaves
// them; whatever went wrong is written into the caller's VntDecoderError.

#include "ffmpeg_decoder/ffmpeg_decoder.h"

#include <cstdio>
#include <exception>
#include <new>

// Completes the handle type that the C header only declares, so callers hold a pointer they cannot
// look into. It owns the decoder: deleting the handle closes the file and frees FFmpeg's objects.
struct VntDecoder {
    std::unique_ptr<FfmpegDecoder> decoder;
};

namespace {

void setError(VntDecoderError *error, VntDecoderErrorKind kind, const char *message)
{
    if (!error)
        return;
    error->kind = kind;
    // Cuts a message longer than the 256-byte field to 255 bytes and a NUL. The "%s" keeps a
    // percent sign in a message from being read as a format.
    std::snprintf(error->message, sizeof error->message, "%s", message);
}

// Runs `work` and turns whatever it throws into an error kind and message. The result of `work`
// travels through variables it captures, so callers preset those to their failure value (null or
// -1) and ignore the returned bool.
template <typename Work>
bool guarded(VntDecoderError *error, Work &&work)
{
    try {
        work();
        setError(error, VNT_DECODER_OK, "");
        return true;
    } catch (const DecoderFailure &failure) {
        setError(error, failure.kind, failure.message.c_str());
    } catch (const std::bad_alloc &) {
        setError(error, VNT_DECODER_FILE_ERROR, "Not enough memory to decode the file");
    } catch (const std::exception &other) {
        setError(error, VNT_DECODER_FILE_ERROR, other.what());
    } catch (...) {
        setError(error, VNT_DECODER_INVALID_AUDIO, "");
    }
    return false;
}

VntDecoder *openDecoder(const char *path, VntDecoderFormat *format, VntDecoderError *error)
{
    VntDecoder *opened = nullptr;
    guarded(error, [&] {
        if (!path || !format)
            throw DecoderFailure{VNT_DECODER_INVALID_AUDIO, {}};
        std::unique_ptr<FfmpegDecoder> decoder = FfmpegDecoder::open(path);
        format->sampleRate = decoder->sampleRate();
        format->channels = decoder->channels();
        format->frames = decoder->frames();
        // Assigned last, so a throw from any earlier step leaves the handle null, and the local
        // unique_ptr frees the decoder.
        opened = new VntDecoder{std::move(decoder)};
    });
    return opened;
}

long long readDecoder(VntDecoder *decoder, float *into, long long frames, VntDecoderError *error)
{
    // Stays -1 when the read throws, even if some frames were already copied. With 300 frames
    // left, a request for 1000 gives 300 and the next one 0.
    long long got = -1;
    guarded(error, [&] {
        if (!decoder || !into || frames < 0)
            throw DecoderFailure{VNT_DECODER_INVALID_AUDIO, {}};
        got = decoder->decoder->read(into, frames);
    });
    return got;
}

void closeDecoder(VntDecoder *decoder)
{
    delete decoder;
}

// Filled by position, so the order must match the fields of VntDecoderModule.
constexpr VntDecoderModule module{VNT_DECODER_ABI_VERSION, openDecoder, readDecoder, closeDecoder};

} // namespace

extern "C" __attribute__((visibility("default"))) const VntDecoderModule *vnt_decoder_module()
{
    return &module;
}
