/*
 * Turns the device's buffers into one growing list of mono samples. start() empties the list and
 * opens the input, whose audio callback feeds convertBuffer(), and stop() ends the input, drains
 * the converter and returns the take. The sample list is shared between the threads under the
 * lock, while the converter passes between them without one, so it is touched elsewhere only when
 * no audio callback runs.
 */
#include "dictation/audio_capture.h"

#include "core/audio/mono_resampler.h"
#include "core/timeline.h"
#include "platform/platform_services.h"

#include <cmath>
#include <vector>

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
    // The take number is raised before the input opens, so a failure reported late carries the
    // number of its own start.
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
    // With take 2 started, a late report carrying 1 is dropped and cannot end the newer recording.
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
    const int channels = std::max(format.channelCount, 1);
    // The format is compared for every buffer, since a converter built for another rate or channel
    // count would misread the frames.
    if (!m_converter || m_converter->inputRate() != format.sampleRate || m_converter->inputChannels() != channels)
        m_converter = std::make_unique<MonoResampler>(format.sampleRate, channels, targetSampleRate);
    if (!m_converter->isValid() || frames <= 0)
        return;
    std::vector<float> converted;
    if (!m_converter->convert(data, frames, converted))
        return;
    {
        std::lock_guard guard(m_lock);
        m_samples.append(QList<float>(converted.begin(), converted.end()));
    }
    // An empty conversion has no level, and the division below would be by zero. Samples 0.5 and
    // -0.5 sum to 0.5 when squared, which gives a level of 0.5.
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
    std::vector<float> tail;
    if (m_converter)
        m_converter->drain(tail);
    std::lock_guard guard(m_lock);
    m_samples.append(QList<float>(tail.begin(), tail.end()));
    return m_samples;
}

QList<float> AudioCapture::currentSamples() const
{
    std::lock_guard guard(m_lock);
    // Copies element by element: a plain QList copy would share its storage, and the audio
    // thread's next append would then have to duplicate the whole take.
    return QList<float>(m_samples.cbegin(), m_samples.cend());
}
