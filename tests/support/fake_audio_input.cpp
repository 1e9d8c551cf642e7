/*
 * Plays a microphone whose buffers, failures and slow opens come from the test. A start stores the
 * caller's handlers, feed() passes samples to the running one, and stop() drops it. With opens
 * held, the handler waits in m_pending until finishOpening() makes it the running one.
 */
#include "fake_audio_input.h"

AudioInput::StartResult FakeAudioInput::start(BufferHandler handler, FailureHandler failed)
{
    ++m_starts;
    m_lost.reset();
    m_lastFailure.reset();
    if (!m_error.isEmpty()) {
        m_failed = nullptr;
        return {std::nullopt, m_error};
    }
    m_handler = std::move(handler);
    m_failed = std::move(failed);
    return {m_format, {}};
}

std::optional<QString> FakeAudioInput::startOpening(BufferHandler handler, FailureHandler failed)
{
    if (!m_holdOpens)
        return AudioInput::startOpening(std::move(handler), std::move(failed));
    ++m_starts;
    m_lost.reset();
    m_lastFailure.reset();
    m_pending = std::move(handler);
    m_failed = std::move(failed);
    return std::nullopt;
}

void FakeAudioInput::finishOpening()
{
    m_handler = std::exchange(m_pending, nullptr);
}

void FakeAudioInput::failOpening(const QString &error)
{
    m_pending = nullptr;
    // Emptying m_failed before the call means one report per start, and a handler that starts
    // again keeps its new one.
    if (const FailureHandler failed = std::exchange(m_failed, nullptr))
        failed(error);
}

void FakeAudioInput::loseDevice(const QString &error, bool toldAtOnce)
{
    m_handler = nullptr;
    if (!toldAtOnce) {
        m_lost = error;
        return;
    }
    if (const FailureHandler failed = std::exchange(m_failed, nullptr))
        failed(error);
}

void FakeAudioInput::stop()
{
    ++m_stops;
    m_handler = nullptr;
    // A loss not told at once surfaces here; a second stop clears it again.
    m_lastFailure = std::exchange(m_lost, std::nullopt);
    // A device still opening answers later, as a real one does.
    if (!m_pending)
        m_failed = nullptr;
    m_pending = nullptr;
}

void FakeAudioInput::feed(const QList<float> &interleaved)
{
    // The count passed is frames: 6 samples in 2 channels give 3.
    if (m_handler)
        m_handler(interleaved.constData(), interleaved.size() / std::max(m_format.channelCount, 1), m_format);
}
