#include "whisper/decoding_model_backend.h"

#include "whisper/encoder.h"
#include "whisper/model.h"
#include "whisper/whisper_engine_error.h"

#include <chrono>
#include <new>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

WhisperModelBackend::WhisperModelBackend(const whisper::WhisperModel& model, whisper::ThreadPool& pool,
                                         const whisper::Mel& mel, const std::atomic<bool>* cancel)
    : m_model(model), m_pool(pool), m_mel(mel), m_cancel(cancel), m_session(model, pool)
{
    m_session.setCancelFlag(cancel);
}

void WhisperModelBackend::cancelled() const
{
    throw WhisperEngineError(WhisperEngineError::Kind::cancelled, "The transcription was cancelled.");
}

void WhisperModelBackend::encodeWindow(int seekFrame)
{
    const auto start = Clock::now();
    auto output = whisper::Encoder::encode(m_model, m_mel, seekFrame, m_pool, m_cancel);
    m_encodeMs += millisecondsSince(start);
    if (!output)
        cancelled();
    m_session.setEncoderOutput(std::move(output));
}

void WhisperModelBackend::resetDecoder()
{
    m_session.reset();
}

const std::vector<float>& WhisperModelBackend::decode(const std::vector<int>& tokens)
{
    m_tokens.assign(tokens.begin(), tokens.end());
    const auto start = Clock::now();
    bool done = false;
    try {
        done = m_session.step(std::span<const int32_t>(m_tokens.data(), m_tokens.size()), m_logits);
    } catch (const std::invalid_argument& error) {
        throw WhisperEngineError(WhisperEngineError::Kind::internal,
                                 std::string("The speech decoder rejected its input: ") + error.what());
    }
    m_decodeMs += millisecondsSince(start);
    ++m_decodeCalls;
    if (!done)
        cancelled();
    return m_logits;
}

int WhisperModelBackend::textContext() const
{
    return m_session.capacity();
}
