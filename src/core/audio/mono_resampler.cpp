#include "core/audio/mono_resampler.h"

#include <soxr.h>

#include <cmath>

namespace {

// Room beyond the frames a buffer should give, so that one soxr call nearly always takes the
// whole buffer and gives out all it has; a call that fills the output is simply repeated.
constexpr std::size_t kOutputMargin = 256;
// While flushing: the output is taken in pieces of this size until soxr has none left.
constexpr std::size_t kDrainPiece = 4096;

} // namespace

MonoResampler::MonoResampler(int inputRate, int inputChannels, int outputRate)
    : m_inputRate(inputRate)
    , m_inputChannels(inputChannels)
    , m_outputRate(outputRate)
{
    if (inputRate <= 0 || inputChannels <= 0 || outputRate <= 0)
        return;
    if (inputRate != outputRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        m_soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
        if (error && m_soxr) {
            soxr_delete(m_soxr);
            m_soxr = nullptr;
        }
        if (!m_soxr)
            return;
    }
    m_valid = true;
}

MonoResampler::~MonoResampler()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

bool MonoResampler::convert(const float *interleaved, qint64 frames, std::vector<float> &out)
{
    if (!m_valid)
        return false;
    if (frames <= 0)
        return true;
    const std::size_t count = std::size_t(frames);
    const std::size_t channels = std::size_t(m_inputChannels);
    m_mono.resize(count);
    for (std::size_t frame = 0; frame < count; ++frame) {
        float sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += interleaved[frame * channels + channel];
        m_mono[frame] = sum / float(channels);
    }
    if (!m_soxr) {
        out.insert(out.end(), m_mono.begin(), m_mono.end());
        return true;
    }
    return process(m_mono.data(), count, out);
}

bool MonoResampler::drain(std::vector<float> &out)
{
    if (!m_valid)
        return false;
    if (!m_soxr)
        return true;
    const bool drained = process(nullptr, 0, out);
    soxr_clear(m_soxr);
    return drained;
}

bool MonoResampler::process(const float *mono, std::size_t frames, std::vector<float> &out)
{
    const std::size_t capacity = mono
        ? std::size_t(std::ceil(double(frames) * double(m_outputRate) / double(m_inputRate))) + kOutputMargin
        : kDrainPiece;
    std::size_t taken = 0;
    for (;;) {
        const std::size_t start = out.size();
        out.resize(start + capacity);
        std::size_t used = 0;
        std::size_t produced = 0;
        // A null input asks soxr to flush; a pointer with nothing left behind it does not.
        const soxr_error_t error = soxr_process(m_soxr, mono ? mono + taken : nullptr, frames - taken,
                                                mono ? &used : nullptr, out.data() + start, capacity, &produced);
        out.resize(start + produced);
        if (error)
            return false;
        taken += used;
        if (!mono && produced == 0)
            return true; // flushed: the filter is empty
        if (mono && taken >= frames && produced < capacity)
            return true; // all taken, and all it could give from that is given
        if (mono && produced == 0 && used == 0)
            return false; // input left that soxr will not take: asking again would not change that
    }
}
