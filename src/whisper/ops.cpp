/*
 * Splits layer normalisation, bias plus GELU, and vector addition into chunks that run on the
 * caller's thread pool. Each item writes a range that no other item touches, so the chunks need no
 * locking and may finish in any order. Each function returns only once its whole output is
 * written, so the next step can read it at once.
 */
#include "whisper/ops.h"

#include "whisper/kernels.h"
#include "whisper/tensor.h"
#include "whisper/thread_pool.h"

#include <algorithm>

namespace whisper::ops {

void layerNormRows(ThreadPool &pool, const float *x, float *y, int rows, int cols, const Tensor &w, const Tensor &b)
{
    const int chunk = 32;
    auto run = [&](int item, int) {
        const int r1 = std::min(rows, (item + 1) * chunk);
        for (int r = item * chunk; r < r1; ++r)
            kernels::layerNorm(x + static_cast<size_t>(r) * cols, y + static_cast<size_t>(r) * cols, cols, w.f32(),
                               b.f32());
    };
    // Rounds up so a short last chunk still counts: 33 rows make 2 items, and 0 rows make 0, which
    // parallelFor ignores.
    const int items = (rows + chunk - 1) / chunk;
    if (items == 1)
        run(0, 0);
    else
        pool.parallelFor(items, run);
}

void addBiasGelu(ThreadPool &pool, float *y, int rows, int cols, const float *bias)
{
    const auto gelu = kernels::active().gelu;
    // Split long rows too, so a single decoder row still spreads over the pool.
    const int pieces = rows >= 8 ? 1 : std::max(1, std::min(pool.threadCount(), cols / 256));
    // With 1280 columns, 2 rows and 8 threads, this gives 5 pieces of 256 columns.
    const int piece = (cols + pieces - 1) / pieces;
    const int rowChunk = rows >= 8 ? 32 : 1;
    const int rowItems = (rows + rowChunk - 1) / rowChunk;
    pool.parallelFor(rowItems * pieces, [&](int item, int) {
        // Items walk the pieces of one row block before the next: with 5 pieces of 256, item 7
        // covers columns 512 to 767 of row 1.
        const int c0 = (item % pieces) * piece, c1 = std::min(cols, c0 + piece);
        const int r0 = (item / pieces) * rowChunk, r1 = std::min(rows, r0 + rowChunk);
        for (int r = r0; r < r1; ++r) {
            float *row = y + static_cast<size_t>(r) * cols;
            if (bias)
                for (int c = c0; c < c1; ++c)
                    row[c] += bias[c];
            gelu(row + c0, c1 - c0);
        }
    });
}

void addInto(ThreadPool &pool, float *x, const float *d, size_t count)
{
    const size_t chunk = 16384;
    auto run = [&](int item, int) {
        const size_t e = std::min(count, (static_cast<size_t>(item) + 1) * chunk);
        for (size_t i = static_cast<size_t>(item) * chunk; i < e; ++i)
            x[i] += d[i];
    };
    const int items = static_cast<int>((count + chunk - 1) / chunk);
    if (items == 1)
        run(0, 0);
    else
        pool.parallelFor(items, run);
}

} // namespace whisper::ops
