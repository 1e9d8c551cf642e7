#include "fake_audio_input.h"

AudioInput::StartResult FakeAudioInput::start(BufferHandler handler)
{
    ++m_starts;
    if (!m_error.isEmpty())
        return {std::nullopt, m_error};
    m_handler = std::move(handler);
    return {m_format, {}};
}

std::optional<QString> FakeAudioInput::startOpening(BufferHandler handler, FailureHandler failed)
{
    if (!m_holdOpens)
        return AudioInput::startOpening(std::move(handler), std::move(failed));
    ++m_starts;
    m_pending = std::move(handler);
    m_failed = std::move(failed);
    return std::nullopt;
}

void FakeAudioInput::finishOpening()
{
    m_handler = std::exchange(m_pending, nullptr);
    m_failed = nullptr;
}

void FakeAudioInput::failOpening(const QString &error)
{
    m_pending = nullptr;
    if (const FailureHandler failed = std::exchange(m_failed, nullptr))
        failed(error);
}

void FakeAudioInput::stop()
{
    ++m_stops;
    m_handler = nullptr;
    m_pending = nullptr;
    m_failed = nullptr;
}

void FakeAudioInput::feed(const QList<float> &interleaved)
{
    if (m_handler)
        m_handler(interleaved.constData(), interleaved.size() / std::max(m_format.channelCount, 1), m_format);
}
