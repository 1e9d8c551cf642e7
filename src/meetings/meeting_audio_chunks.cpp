#include "meetings/meeting_audio_chunks.h"

#include "meetings/audio_file_reader.h"
#include "meetings/meeting_error.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRate = 16000;

} // namespace

// Folds channels into one and resamples to 16 kHz, keeping what it produced beyond a chunk.
struct MeetingAudioChunks::Resampler {
    soxr_t soxr = nullptr;
    double ratio = 1;
    std::vector<float> pending;
    bool flushed = false;

    ~Resampler()
    {
        if (soxr)
            soxr_delete(soxr);
    }

    void push(const float *mono, std::size_t frames)
    {
        if (!soxr) {
            pending.insert(pending.end(), mono, mono + frames);
            return;
        }
        std::size_t offset = 0;
        std::vector<float> out(std::size_t(std::ceil(double(frames) * ratio)) + 1024);
        do {
            std::size_t used = 0;
            std::size_t produced = 0;
            if (soxr_process(soxr, frames ? mono + offset : nullptr, frames - offset, &used, out.data(), out.size(), &produced))
                throw MeetingError(MeetingError::invalidAudio);
            pending.insert(pending.end(), out.begin(), out.begin() + std::ptrdiff_t(produced));
            offset += used;
            if (frames == 0 && produced == 0)
                break;
            if (frames != 0 && used == 0 && produced == 0)
                break;
        } while (offset < frames || frames == 0);
    }
};

MeetingAudioChunks::MeetingAudioChunks(const QString &path)
    : m_file(AudioFileReader::open(path))
{
    const int sampleRate = m_file->sampleRate();
    if (sampleRate == kRate && m_file->channels() == 1)
        return;
    m_converter = std::make_unique<Resampler>();
    if (sampleRate != kRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        m_converter->soxr = soxr_create(sampleRate, kRate, 1, &error, &io, &quality, nullptr);
        if (error || !m_converter->soxr)
            throw MeetingError(MeetingError::invalidAudio);
        m_converter->ratio = double(kRate) / double(sampleRate);
    }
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
        if (got < chunkFrames)
            m_exhausted = true;
    } else {
        Resampler &r = *m_converter;
        const int channels = m_file->channels();
        std::vector<float> input(std::size_t(inputFrames * channels));
        std::vector<float> mono(static_cast<std::size_t>(inputFrames));
        while (qint64(r.pending.size()) < chunkFrames && !r.flushed) {
            const qint64 got = m_file->read(input.data(), inputFrames);
            if (got == 0) {
                r.push(nullptr, 0);
                r.flushed = true;
                break;
            }
            for (qint64 frame = 0; frame < got; ++frame) {
                float sum = 0;
                for (int channel = 0; channel < channels; ++channel)
                    sum += input[std::size_t(frame * channels + channel)];
                mono[std::size_t(frame)] = sum / float(channels);
            }
            r.push(mono.data(), std::size_t(got));
        }
        const std::size_t take = std::min(r.pending.size(), std::size_t(chunkFrames));
        chunk.assign(r.pending.begin(), r.pending.begin() + std::ptrdiff_t(take));
        r.pending.erase(r.pending.begin(), r.pending.begin() + std::ptrdiff_t(take));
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
