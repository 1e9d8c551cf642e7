#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace whisper {

struct Mel;
class CrossMemoryPool;
class ThreadPool;
class WhisperModel;

// What the decoder reads of one encoded 30 s window: the cross-attention keys and values of
// every decoder layer (f16, laid out per head), computed once per window.
// Its memory comes from the model's pool and goes back there when the last holder lets go.
class EncoderOutput {
public:
    EncoderOutput() = default;
    ~EncoderOutput();
    EncoderOutput(const EncoderOutput &) = delete;
    EncoderOutput &operator=(const EncoderOutput &) = delete;

    int nCtx() const { return m_nCtx; }
    int nLayer() const { return m_nLayer; }
    // Keys are pre-scaled by headDim^-1/4. Layout: [head][position][headDim].
    const uint16_t *keys(int layer) const { return m_memory + static_cast<size_t>(2 * layer) * m_layerHalves; }
    const uint16_t *values(int layer) const { return m_memory + static_cast<size_t>(2 * layer + 1) * m_layerHalves; }

private:
    friend class Encoder;
    int m_nCtx = 0;
    int m_nLayer = 0;
    size_t m_layerHalves = 0;
    uint16_t *m_memory = nullptr;
    std::shared_ptr<CrossMemoryPool> m_pool;
};

// Runs the audio encoder and builds the cross-attention memory.
class Encoder {
public:
    // Encodes the 3000 frames of `mel` starting at frame `offset` (frames past the end are 0).
    // Returns null if `cancel` became true; it is checked between layers.
    static std::shared_ptr<const EncoderOutput> encode(const WhisperModel &model, const Mel &mel, int offset,
                                                       ThreadPool &pool, const std::atomic<bool> *cancel = nullptr);
};

} // namespace whisper
