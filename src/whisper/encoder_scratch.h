#pragma once

#include "whisper/large_allocation.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

namespace whisper {

// Uninitialised float storage that only grows.
class ScratchBuffer {
public:
    float* get(size_t n)
    {
        if (n > m_capacity) {
            m_data = makeLarge<float>(n);
            if (!m_data)
                throw std::bad_alloc();
            m_capacity = n;
        }
        return m_data.get();
    }

private:
    std::unique_ptr<float[], FreeDeleter> m_data;
    size_t m_capacity = 0;
};

// The encoder's activations, kept with the model between windows: allocating (and faulting in)
// tens of megabytes per window costs more than several layers of work.
struct EncoderScratch {
    std::mutex mutex;
    ScratchBuffer cols, h1, x, h, q, k, v, att, big;
};

} // namespace whisper
