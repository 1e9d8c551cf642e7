#pragma once

#include "whisper/kernels.h"
#include "whisper/large_allocation.h"

#include <vector>

namespace whisper {

class ThreadPool;
struct Tensor;

// Working memory of the products over many rows, kept by its owner between calls so that a
// product allocates (and faults in) nothing once the first call of a shape has run.
class ProductScratch {
public:
    // Weight panels of one product, shared by the workers.
    float *panels(size_t n) { return m_panels.get(n); }
    // Rows of W each worker expands at a time.
    static constexpr int kRowsPerWorker = 16;
    // Per worker: one weight panel of `depth` inputs and the rows expanded into it.
    static constexpr size_t workerFloats(int depth)
    {
        return static_cast<size_t>(kernels::kGemmPanel + kRowsPerWorker) * static_cast<size_t>(depth);
    }
    // Sizes every worker's memory for products of up to `depth` inputs, on the calling thread, so
    // that no later job grows (and faults in) memory however its items fall on the workers.
    void reserve(int workers, int depth)
    {
        if (m_workers.size() < static_cast<size_t>(workers))
            m_workers.resize(static_cast<size_t>(workers));
        for (ScratchBuffer &b : m_workers)
            b.get(workerFloats(depth));
    }
    float *worker(int index) { return m_workers[static_cast<size_t>(index)].get(0); }
    size_t reservedFloats() const
    {
        size_t n = m_panels.capacity();
        for (const ScratchBuffer &b : m_workers)
            n += b.capacity();
        return n;
    }

private:
    ScratchBuffer m_panels;
    std::vector<ScratchBuffer> m_workers;
};

// y[t][o] = Σ_i x[t][i] · W[o][i] + bias[o] for t < n, with W any stored type ([out, in],
// rows contiguous) and x, y row-major (strides in and out). A few rows of x go through the
// dot-product kernels reading W once. Many (16 or more) go through the AVX-512 product panels
// with W expanded to f32 panels in `scratch` (the caller thread's own scratch if null); the
// others, and all where the CPU lacks AVX-512, through sgemm on f32 tiles of W expanded on the fly.
enum class Activation { none, gelu };
// `activation` is applied after the bias.
void linear(ThreadPool &pool, const Tensor &w, const Tensor *bias, const float *x, int n, float *y,
            Activation activation = Activation::none, ProductScratch *scratch = nullptr);

// C = A·B on the calling thread through the product panels: A [m][depth] with row stride lda,
// B [depth][n] with row stride ldb, C [m][n] with row stride ldc.
void productPanels(kernels::GemmPanelFn panel, int m, int n, int depth, const float *a, int lda, const float *b,
                   int ldb, float *c, int ldc);

// Several independent products over the same n rows, as one parallel job when n is small
// (one wake-up of the pool instead of one per product).
struct LinearJob {
    const Tensor *w;
    const Tensor *bias;
    const float *x;
    float *y;
};
void linearMany(ThreadPool &pool, const LinearJob *jobs, int count, int n);

} // namespace whisper
