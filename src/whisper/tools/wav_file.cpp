/*
 * Reads a whole WAV file into memory, walks its chunks to find the format and the audio data, and
 * converts the samples to mono floats. Checks run from the file down to the sample format, and
 * each refusal goes through one helper that throws with the path and the reason. The pointer to
 * the audio data leads into the byte buffer, so conversion has to finish while that buffer lives.
 */
#include "wav_file.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// A file of exactly this many bytes is still accepted.
constexpr std::uint64_t kMaxFileBytes = 4ull << 30;

// Builds the value from single bytes, low byte first, so neither the host's byte order nor the
// alignment of p matters.
std::uint16_t u16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char *p)
{
    // Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as an int
    // would not fit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

[[noreturn]] void fail(const std::string &path, const std::string &reason)
{
    throw std::runtime_error("Cannot read the audio file \"" + path + "\": " + reason);
}

} // namespace

WavFile readWavFile(const std::string &path)
{
    std::error_code error;
    // A missing path passes this test and is reported by the failed open below.
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
        fail(path, "it is not a file.");
    // Opening at the end lets tellg give the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        fail(path, "it cannot be opened.");
    const auto size = static_cast<std::uint64_t>(in.tellg());
    if (size > kMaxFileBytes)
        fail(path, "it is larger than 4 GB.");
    in.seekg(0);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size)))
        fail(path, "it cannot be read.");

    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        fail(path, "it is not a WAV file.");

    std::uint16_t format = 0;
    int channels = 0;
    std::uint32_t rate = 0;
    int bits = 0;
    const unsigned char *data = nullptr;
    std::size_t dataBytes = 0;
    std::size_t pos = 12;
    // Eight bytes must remain for the chunk's name and size, which also keeps the subtraction for
    // available from wrapping.
    while (pos + 8 <= bytes.size()) {
        const unsigned char *chunk = bytes.data() + pos;
        const std::size_t declared = u32(chunk + 4);
        const std::size_t available = bytes.size() - pos - 8;
        const std::size_t length = declared < available ? declared : available; // a cut file keeps what it has
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The last field read, bits, ends 16 bytes into the chunk's body.
            if (length < 16)
                fail(path, "its format chunk is too short.");
            format = u16(chunk + 8);
            channels = u16(chunk + 10);
            rate = u32(chunk + 12);
            bits = u16(chunk + 22);
            // An extensible header carries the real format code 24 bytes into the body, so 26
            // bytes are needed to read it.
            if (format == kFormatExtensible && length >= 26)
                format = u16(chunk + 32);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataBytes = length;
        }
        if (declared > available)
            break;
        // A declared size of 5 moves pos by 14: 8 for the header, 5 for the body, 1 for padding.
        pos += 8 + declared + (declared & 1); // chunks are padded to even sizes
    }
    // This also stops a channel count of zero, which would make frameBytes zero in the division
    // below.
    if (channels == 0)
        fail(path, "it has no format chunk.");
    if (!data)
        fail(path, "it has no audio data.");
    const bool pcm16 = format == kFormatPcm && bits == 16;
    const bool float32 = format == kFormatFloat && bits == 32;
    if (!pcm16 && !float32)
        fail(path, "only 16-bit PCM and 32-bit float samples are supported.");
    if (rate != 16000)
        fail(path, "its sample rate is " + std::to_string(rate) + " Hz; 16000 Hz is required.");

    WavFile out;
    out.sampleRate = static_cast<int>(rate);
    out.channels = channels;
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * (pcm16 ? 2 : 4);
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo, at 4 bytes a frame, give 2
    // frames.
    const std::size_t frames = dataBytes / frameBytes;
    out.samples.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const unsigned char *p = data + f * frameBytes;
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) {
            if (pcm16) {
                // Maps -32768 to -1.0 and 32767 to just under 1.0.
                sum += static_cast<std::int16_t>(u16(p + 2 * c)) / 32768.0;
            } else {
                const std::uint32_t raw = u32(p + 4 * c);
                float value;
                // Copying the bits reinterprets them as a float without breaking aliasing rules.
                std::memcpy(&value, &raw, sizeof value);
                sum += value;
            }
        }
        out.samples[f] = static_cast<float>(sum / channels);
    }
    return out;
}
