/*
 * Turns an audio file into chunks of 480000 samples, pulled one at a time through next(). The
 * constructor picks the path: a file already at 16 kHz mono is read straight into the chunk, while
 * anything else passes through a converter whose surplus output waits for the next call. Both
 * paths end by setting the exhausted flag, after which next() returns nothing.
 */
#include "meetings/meeting_audio_chunks.h"

#include "core/audio/mono_resampler.h"
#include "meetings/audio_file_reader.h"
#include "meetings/meeting_error.h"

#include <algorithm>

namespace {

constexpr int kRate = 16000;

} // namespace

// The converter and what it produced beyond the chunk being handed out.
struct MeetingAudioChunks::Resampler {
    explicit Resampler(int sampleRate, int channels)
        : converter(sampleRate, channels, kRate)
    {
    }
    MonoResampler converter;
    std::vector<float> pending;
    bool flushed = false;
};

MeetingAudioChunks::MeetingAudioChunks(const QString &path)
    : m_file(AudioFileReader::open(path))
{
    const int sampleRate = m_file->sampleRate();
    if (sampleRate == kRate && m_file->channels() == 1)
        return;
    m_converter = std::make_unique<Resampler>(sampleRate, m_file->channels());
    if (!m_converter->converter.isValid())
        throw MeetingError(MeetingError::invalidAudio);
}

MeetingAudioChunks::~MeetingAudioChunks() = default;

MeetingAudioChunks::Info MeetingAudioChunks::probe(const QString &path)
{
    const auto reader = AudioFileReader::open(path);
    return Info{reader->frames(), reader->sampleRate(), reader->channels()};
}

std::optional<std::vector<float>> MeetingAudioChunks::next()
{
    if (m_exhausted)
        return std::nullopt;
    std::vector<float> chunk;
    if (!m_converter) {
        chunk.resize(std::size_t(chunkFrames));
        const qint64 got = m_file->read(chunk.data(), chunkFrames);
        chunk.resize(std::size_t(got));
        // A short read is taken as the end. A file of exactly 480000 frames gives one full chunk,
        // then an empty read on the following call.
        if (got < chunkFrames)
            m_exhausted = true;
    } else {
        Resampler &r = *m_converter;
        // Samples are interleaved, so 8192 stereo frames need 16384 floats.
        std::vector<float> input(std::size_t(inputFrames * m_file->channels()));
        // At 48 kHz a block of 8192 frames becomes about 2731 samples, so some 176 reads fill a
        // chunk and the excess stays in pending.
        while (qint64(r.pending.size()) < chunkFrames && !r.flushed) {
            const qint64 got = m_file->read(input.data(), inputFrames);
            if (got <= 0) {
                if (!r.converter.drain(r.pending))
                    throw MeetingError(MeetingError::invalidAudio);
                r.flushed = true;
                break;
            }
            if (!r.converter.convert(input.data(), got, r.pending))
                throw MeetingError(MeetingError::invalidAudio);
        }
        const std::size_t take = std::min(r.pending.size(), std::size_t(chunkFrames));
        chunk.assign(r.pending.begin(), r.pending.begin() + std::ptrdiff_t(take));
        r.pending.erase(r.pending.begin(), r.pending.begin() + std::ptrdiff_t(take));
        // Samples can remain after the drain, so the end is reached only once they are handed out
        // too.
        if (r.flushed && r.pending.empty())
            m_exhausted = true;
    }
    if (chunk.empty()) {
        m_exhausted = true;
        return std::nullopt;
    }
    m_deliveredFrames += qint64(chunk.size());
    return chunk;
}
