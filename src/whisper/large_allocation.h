#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace whisper {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Uninitialised memory for weights and activations, 2 MiB aligned and offered to the kernel for
// transparent huge pages: streaming tens of megabytes per token through 4 KiB pages costs a
// TLB miss every page. Null when out of memory.
void* allocateLarge(size_t bytes);

template <typename T>
std::unique_ptr<T[], FreeDeleter> makeLarge(size_t count)
{
    return std::unique_ptr<T[], FreeDeleter>(static_cast<T*>(allocateLarge(count * sizeof(T))));
}

} // namespace whisper
