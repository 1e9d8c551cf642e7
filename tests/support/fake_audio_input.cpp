#include "fake_audio_input.h"

AudioInput::StartResult FakeAudioInput::start(BufferHandler handler)
{
    ++m_starts;
    if (!m_error.isEmpty())
        return {std::nullopt, m_error};
    m_handler = std::move(handler);
    return {m_format, {}};
}

void FakeAudioInput::stop()
{
    ++m_stops;
    m_handler = nullptr;
}

void FakeAudioInput::feed(const QList<float> &interleaved)
{
    if (m_handler)
        m_handler(interleaved.constData(), interleaved.size() / std::max(m_format.channelCount, 1), m_format);
}
