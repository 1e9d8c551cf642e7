#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace whisper {

// Uninitialised float storage that only grows.
class ScratchBuffer {
public:
    float* get(size_t n)
    {
        if (n > m_capacity) {
            m_data.reset(new float[n]);
            m_capacity = n;
        }
        return m_data.get();
    }

private:
    std::unique_ptr<float[]> m_data;
    size_t m_capacity = 0;
};

// The encoder's activations, kept with the model between windows: allocating (and faulting in)
// tens of megabytes per window costs more than several layers of work.
struct EncoderScratch {
    std::mutex mutex;
    ScratchBuffer cols, h1, x, h, q, k, v, att, big;
};

} // namespace whisper
