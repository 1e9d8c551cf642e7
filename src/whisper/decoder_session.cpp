#include "whisper/decoder_session.h"

#include "whisper/model.h"

#include <stdexcept>

namespace whisper {

struct DecoderSession::State {
};

DecoderSession::DecoderSession(const WhisperModel& model, ThreadPool& pool)
    : m_model(model)
    , m_pool(pool)
    , m_state(std::make_unique<State>())
{
}

DecoderSession::~DecoderSession() = default;

void DecoderSession::setEncoderOutput(std::shared_ptr<const EncoderOutput> output)
{
    m_encoded = std::move(output);
    m_nPast = 0;
}

void DecoderSession::truncate(int nPast)
{
    if (nPast < 0 || nPast > m_nPast)
        throw std::invalid_argument("truncate past the end of the cache");
    m_nPast = nPast;
}

int DecoderSession::capacity() const
{
    return m_model.hparams().nTextCtx;
}

bool DecoderSession::step(std::span<const int32_t> tokens, std::vector<float>& logits)
{
    const int last = static_cast<int>(tokens.size()) - 1;
    return step(tokens, std::span<const int>(&last, 1), logits);
}

bool DecoderSession::step(std::span<const int32_t>, std::span<const int>, std::vector<float>&)
{
    throw std::logic_error("decoder not built yet");
}

} // namespace whisper
