#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace whisper {

class EncoderOutput;
class ThreadPool;
class WhisperModel;

// One decoding sequence over one encoded window: the text decoder with its self-attention
// cache (f16). Feed tokens with step(); each call appends them at position() onwards and
// returns logits. Not thread-safe; one session per sequence.
class DecoderSession {
public:
    DecoderSession(const WhisperModel &model, ThreadPool &pool);
    ~DecoderSession();
    DecoderSession(const DecoderSession &) = delete;
    DecoderSession &operator=(const DecoderSession &) = delete;

    // The window to attend to; also resets the cache.
    void setEncoderOutput(std::shared_ptr<const EncoderOutput> output);
    // Checked between layers; a cancelled step returns false and leaves the cache reset.
    void setCancelFlag(const std::atomic<bool> *cancel) { m_cancel = cancel; }

    void reset() { m_nPast = 0; }
    // Forgets every position from `nPast` on (keeps a shared prompt between fallbacks).
    void truncate(int nPast);
    int position() const { return m_nPast; }
    int capacity() const; // n_text_ctx

    // Appends `tokens` and writes the n_vocab logits of the last one into `logits`.
    // Throws std::invalid_argument for an id outside [0, n_vocab), an empty span, no encoder
    // output, or more tokens than capacity() - position(). Returns false when cancelled.
    bool step(std::span<const int32_t> tokens, std::vector<float> &logits);
    // The same, with the logits of each listed token index (into `tokens`) one after another:
    // logits.size() == rows.size() * n_vocab.
    bool step(std::span<const int32_t> tokens, std::span<const int> rows, std::vector<float> &logits);

private:
    struct State;
    // A step of a few tokens as one job of the pool; more tokens go through matrix products.
    bool stepFew(int n, std::span<const int> rows, std::vector<float> &logits);
    bool stepMany(int n, std::span<const int> rows, std::vector<float> &logits);
    const WhisperModel &m_model;
    ThreadPool &m_pool;
    std::shared_ptr<const EncoderOutput> m_encoded;
    const std::atomic<bool> *m_cancel = nullptr;
    int m_nPast = 0;
    std::unique_ptr<State> m_state;
};

} // namespace whisper
