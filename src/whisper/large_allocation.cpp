/*
 * Serves requests under 2 MiB from malloc and larger ones from aligned huge-page blocks; free
 * releases both.
 */
#include "whisper/large_allocation.h"

#include <sys/mman.h>

namespace whisper {

void *allocateLarge(size_t bytes)
{
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < kHuge)
        return std::malloc(bytes == 0 ? 1 : bytes);
    // aligned_alloc gets a whole multiple of its alignment: 3 MiB becomes 4 MiB.
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    if (rounded < bytes)
        return nullptr;
    void *p = std::aligned_alloc(kHuge, rounded);
    if (p)
        ::madvise(p, rounded, MADV_HUGEPAGE); // a hint; failure changes nothing
    return p;
}

} // namespace whisper
