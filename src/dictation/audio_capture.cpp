#include "dictation/audio_capture.h"

#include "core/timeline.h"
#include "platform/platform_services.h"

#include <soxr.h>

#include <cmath>
#include <vector>

// Folds the device's channels into one and resamples to 16 kHz, keeping its state between
// buffers. Used by one thread at a time: the audio thread while running, the main thread
// for the final drain after the input has stopped.
struct AudioCapture::Converter {
    Converter(int sampleRate, int channelCount)
        : rate(sampleRate)
        , channels(std::max(channelCount, 1))
    {
        if (rate != targetSampleRate) {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t error = nullptr;
            resampler = soxr_create(rate, targetSampleRate, 1, &error, &io, &quality, nullptr);
            if (error)
                resampler = nullptr;
        }
    }
    ~Converter()
    {
        if (resampler)
            soxr_delete(resampler);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool usable() const { return rate > 0 && (rate == targetSampleRate || resampler); }

    // Appends the converted audio of one buffer to `out`; false when it cannot be converted.
    bool convert(const float *data, qsizetype frames, std::vector<float> &out)
    {
        mono.resize(std::size_t(frames));
        for (qsizetype frame = 0; frame < frames; ++frame) {
            float sum = 0;
            for (int channel = 0; channel < channels; ++channel)
                sum += data[frame * channels + channel];
            mono[std::size_t(frame)] = sum / float(channels);
        }
        if (rate == targetSampleRate) {
            out = mono;
            return true;
        }
        const double ratio = double(targetSampleRate) / double(rate);
        out.resize(std::size_t(double(frames) * ratio) + 16);
        std::size_t used = 0;
        std::size_t produced = 0;
        if (soxr_process(resampler, mono.data(), mono.size(), &used, out.data(), out.size(), &produced))
            return false;
        out.resize(produced);
        return true;
    }

    // What the resampler still holds at the end of a recording.
    std::vector<float> drain()
    {
        std::vector<float> out;
        if (!resampler)
            return out;
        std::vector<float> chunk(1024);
        for (int round = 0; round < 64; ++round) {
            std::size_t produced = 0;
            if (soxr_process(resampler, nullptr, 0, nullptr, chunk.data(), chunk.size(), &produced) || produced == 0)
                break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(produced));
        }
        return out;
    }

    int rate;
    int channels;
    soxr_t resampler = nullptr;
    std::vector<float> mono;
};

namespace {

QString didNotStart()
{
    return QStringLiteral("The microphone did not start.");
}

} // namespace

AudioCapture::AudioCapture(std::unique_ptr<AudioInput> input)
    : m_input(input ? std::move(input) : PlatformServices::live().makeAudioInput())
{
}

AudioCapture::~AudioCapture()
{
    if (m_isRunning && m_input)
        m_input->stop();
}

void AudioCapture::start()
{
    if (m_isRunning)
        return;
    {
        std::lock_guard guard(m_lock);
        m_samples.clear(); // keeps the reserved capacity for the next take
    }
    if (!m_input)
        throw AudioCaptureError(QStringLiteral("No microphone is available on this desktop."));

    // No audio thread runs now: the converter is made anew from the device's format when the
    // first buffer arrives.
    m_converter.reset();
    m_awaitingFirstBuffer = true;
    m_failure.reset();
    const std::optional<QString> error = m_input->startOpening(
        [this](const float *data, qsizetype frames, AudioInput::Format format) { convertBuffer(data, frames, format); },
        [this, take = ++m_take](const QString &late) { inputFailed(take, late); });
    if (error) {
        // Leave nothing installed, so that the next start can open the device again.
        m_input->stop();
        throw AudioCaptureError(error->isEmpty() ? didNotStart() : *error);
    }
    m_isRunning = true;
}

void AudioCapture::inputFailed(quint64 take, const QString &error)
{
    if (take != m_take)
        return;
    m_isRunning = false;
    if (m_onFailure)
        m_onFailure(error.isEmpty() ? didNotStart() : error);
}

void AudioCapture::convertBuffer(const float *data, qsizetype frames, AudioInput::Format format)
{
    if (m_awaitingFirstBuffer.exchange(false))
        Timeline::mark("first-sample");
    if (!m_converter || m_converter->rate != format.sampleRate || m_converter->channels != std::max(format.channelCount, 1))
        m_converter = std::make_unique<Converter>(format.sampleRate, format.channelCount);
    Converter *converter = m_converter.get();
    if (!converter || !converter->usable() || frames <= 0)
        return;
    std::vector<float> converted;
    if (!converter->convert(data, frames, converted))
        return;
    {
        std::lock_guard guard(m_lock);
        m_samples.append(QList<float>(converted.begin(), converted.end()));
    }
    if (m_onLevel && !converted.empty()) {
        float sum = 0;
        for (float sample : converted)
            sum += sample * sample;
        m_onLevel(std::sqrt(sum / float(converted.size())));
    }
}

QList<float> AudioCapture::stop()
{
    if (!m_isRunning)
        return {};
    m_input->stop();
    m_isRunning = false;
    m_failure = m_input->lastFailure();
    // The input has stopped, so the converter is ours: keep the audio it still holds.
    const std::vector<float> tail = m_converter ? m_converter->drain() : std::vector<float>();
    std::lock_guard guard(m_lock);
    m_samples.append(QList<float>(tail.begin(), tail.end()));
    return m_samples;
}

QList<float> AudioCapture::currentSamples() const
{
    std::lock_guard guard(m_lock);
    return QList<float>(m_samples.cbegin(), m_samples.cend());
}
