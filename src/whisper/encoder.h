#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace whisper {

struct Mel;
class ThreadPool;
class WhisperModel;

// What the decoder reads of one encoded 30 s window: the cross-attention keys and values of
// every decoder layer (f16, laid out per head), computed once per window.
class EncoderOutput {
public:
    int nCtx() const { return m_nCtx; }
    int nLayer() const { return static_cast<int>(m_keys.size()); }
    // Keys are pre-scaled by headDim^-1/4. Layout: [head][position][headDim].
    const uint16_t* keys(int layer) const { return m_keys[static_cast<size_t>(layer)].get(); }
    const uint16_t* values(int layer) const { return m_values[static_cast<size_t>(layer)].get(); }

private:
    friend class Encoder;
    int m_nCtx = 0;
    std::vector<std::unique_ptr<uint16_t[]>> m_keys;
    std::vector<std::unique_ptr<uint16_t[]>> m_values;
};

// Runs the audio encoder and builds the cross-attention memory.
class Encoder {
public:
    // Encodes the 3000 frames of `mel` starting at frame `offset` (frames past the end are 0).
    // Returns null if `cancel` became true; it is checked between layers.
    static std::shared_ptr<const EncoderOutput> encode(const WhisperModel& model, const Mel& mel, int offset,
        ThreadPool& pool, const std::atomic<bool>* cancel = nullptr);
};

} // namespace whisper
