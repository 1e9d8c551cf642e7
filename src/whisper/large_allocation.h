#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace whisper {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Uninitialised memory for weights and activations, 2 MiB aligned and offered to the kernel for
// transparent huge pages: streaming tens of megabytes per token through 4 KiB pages costs a
// TLB miss every page. Null when out of memory.
void *allocateLarge(size_t bytes);

template <typename T>
std::unique_ptr<T[], FreeDeleter> makeLarge(size_t count)
{
    return std::unique_ptr<T[], FreeDeleter>(static_cast<T *>(allocateLarge(count * sizeof(T))));
}

// Float storage that only grows. New storage is written once at once (to zero), so its pages
// are faulted in where it grows, never later in the middle of a parallel job.
class ScratchBuffer {
public:
    float *get(size_t n)
    {
        if (n > m_capacity) {
            m_data = makeLarge<float>(n);
            if (!m_data)
                throw std::bad_alloc();
            std::fill_n(m_data.get(), n, 0.0f);
            m_capacity = n;
        }
        return m_data.get();
    }
    size_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<float[], FreeDeleter> m_data;
    size_t m_capacity = 0;
};

} // namespace whisper
