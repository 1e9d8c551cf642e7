#pragma once

#include "whisper/large_allocation.h"
#include "whisper/matmul.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace whisper {

// Blocks for the cross-attention keys and values of one window. A window's output hands its block
// back when the decoder lets go of it, and the next window takes it again: tens of megabytes are
// then neither allocated nor faulted in per window.
class CrossMemoryPool {
public:
    using Block = std::unique_ptr<uint16_t[], FreeDeleter>;

    // A spare block of `halves` entries, or a new one (null when out of memory).
    Block take(size_t halves)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_halves != halves) {
                m_spare.clear();
                m_halves = halves;
            }
            if (!m_spare.empty()) {
                Block b = std::move(m_spare.back());
                m_spare.pop_back();
                return b;
            }
            ++m_made;
        }
        return makeLarge<uint16_t>(halves);
    }

    void give(Block block, size_t halves)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Two spares cover a caller that still holds the previous window while the next one
        // is encoded; more would only keep memory.
        if (halves == m_halves && m_spare.size() < 2)
            m_spare.push_back(std::move(block));
    }

    // Blocks allocated so far (not taken from the spares).
    size_t blocksMade()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_made;
    }

private:
    std::mutex m_mutex;
    size_t m_made = 0;
    size_t m_halves = 0;
    std::vector<Block> m_spare;
};

// The encoder's activations, kept with the model between windows: allocating (and faulting in)
// tens of megabytes per window costs more than several layers of work.
struct EncoderScratch {
    std::mutex mutex;
    ScratchBuffer cols, h1, x, h, q, k, v, att, big, keysT;
    // Per worker of the pool: one query chunk's attention scores, and the f32 rows of the
    // cross-attention memory before they are stored as halves.
    std::vector<ScratchBuffer> scores, rows;
    ProductScratch products;
    std::shared_ptr<CrossMemoryPool> cross = std::make_shared<CrossMemoryPool>();

    // Floats held in all the buffers above: grows only when a window allocates.
    size_t reservedFloats() const
    {
        size_t n = products.reservedFloats();
        for (const ScratchBuffer *b : {&cols, &h1, &x, &h, &q, &k, &v, &att, &big, &keysT})
            n += b->capacity();
        for (const std::vector<ScratchBuffer> *list : {&scores, &rows})
            for (const ScratchBuffer &b : *list)
                n += b.capacity();
        return n;
    }
};

} // namespace whisper
