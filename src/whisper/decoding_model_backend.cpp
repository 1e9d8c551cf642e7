/*
 * Runs the encoder and the decoder session for the decoding loop. encodeWindow hands the encoder's
 * output to the session, and decode and decodePrompt then share step, which feeds a batch and
 * leaves the requested rows in m_logits. A call that stops early surfaces as a "cancelled"
 * exception, so callers never go on with partial logits.
 */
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

WhisperModelBackend::WhisperModelBackend(const whisper::WhisperModel &model, whisper::ThreadPool &pool,
                                         const whisper::Mel &mel, const std::atomic<bool> *cancel)
    : m_model(model)
    , m_pool(pool)
    , m_mel(mel)
    , m_cancel(cancel)
    , m_session(model, pool)
{
    // The session watches the same flag as the encoder, so a cancel can stop either one in the
    // middle of its work.
    m_session.setCancelFlag(cancel);
}

void WhisperModelBackend::cancelled() const
{
    throw WhisperEngineError(WhisperEngineError::Kind::cancelled, "The transcription was cancelled.");
}

void WhisperModelBackend::encodeWindow(int seekFrame)
{
    // The previous window's memory goes back to the model first, so the new window reuses it.
    m_session.setEncoderOutput(nullptr);
    const auto start = Clock::now();
    auto output = whisper::Encoder::encode(m_model, m_mel, seekFrame, m_pool, m_cancel);
    // Time is added before the result is checked, so a cancelled encode still counts.
    m_encodeMs += millisecondsSince(start);
    if (!output)
        cancelled();
    m_session.setEncoderOutput(std::move(output));
}

void WhisperModelBackend::resetDecoder()
{
    m_session.reset();
}

// rows are indices into this batch, not positions in the whole context; m_logits receives their
// logits one row after another.
void WhisperModelBackend::step(const std::vector<int> &tokens, const std::vector<int> &rows)
{
    m_tokens.assign(tokens.begin(), tokens.end());
    const auto start = Clock::now();
    bool done = false;
    try {
        done = m_session.step(std::span<const int32_t>(m_tokens.data(), m_tokens.size()),
                              std::span<const int>(rows.data(), rows.size()), m_logits);
    } catch (const std::invalid_argument &error) {
        // Only a rejected argument is translated; other exceptions pass through unchanged.
        throw WhisperEngineError(WhisperEngineError::Kind::internal,
                                 std::string("The speech decoder rejected its input: ") + error.what());
    }
    m_decodeMs += millisecondsSince(start);
    ++m_decodeCalls;
    if (!done)
        cancelled();
}

const std::vector<float> &WhisperModelBackend::decode(const std::vector<int> &tokens)
{
    // One row is requested, the last of the batch, so tokens must not be empty.
    step(tokens, {static_cast<int>(tokens.size()) - 1});
    return m_logits;
}

void WhisperModelBackend::decodePrompt(const std::vector<int> &tokens, int row, std::vector<float> &rowLogits,
                                       std::vector<float> &lastLogits)
{
    const int last = static_cast<int>(tokens.size()) - 1;
    // When both positions are the same, one row is computed and copied, not requested twice.
    if (row == last) {
        lastLogits = decode(tokens);
        rowLogits = lastLogits;
        return;
    }
    step(tokens, {row, last});
    const auto vocab = static_cast<std::ptrdiff_t>(m_model.hparams().nVocab);
    // The rows lie in the order requested. With a vocabulary of 1000, `row` fills values 0 to 999
    // and the last position 1000 to 1999.
    rowLogits.assign(m_logits.begin(), m_logits.begin() + vocab);
    lastLogits.assign(m_logits.begin() + vocab, m_logits.begin() + 2 * vocab);
}

bool WhisperModelBackend::truncate(int nPast)
{
    // A count beyond what has been fed is refused and the session left untouched: after 10
    // positions, 12 gives false.
    if (nPast < 0 || nPast > m_session.position())
        return false;
    m_session.truncate(nPast);
    return true;
}

int WhisperModelBackend::textContext() const
{
    return m_session.capacity();
}
