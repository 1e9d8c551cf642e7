#include "whisper/matmul.h"

#include "whisper/kernels.h"
#include "whisper/tensor.h"
#include "whisper/thread_pool.h"

#include <algorithm>
#include <cblas.h>
#include <vector>

namespace whisper {

namespace {

// Rows of x up to which the dot-product path wins over sgemm.
constexpr int kDotRows = 4;
constexpr int kTileOut = 64;
constexpr int kTileRows = 256;
// Product panels: depth steps per pass (a 64-wide panel of B of this depth stays in L1) and
// rows of x per parallel item.
constexpr int kDepthBlock = 128;
constexpr int kPanelRows = 192;
// Below this many rows (the decoder's beams) sgemm on expanded tiles stays: expanding whole panels
// would cost more than the few rows' products.
constexpr int kPanelMinRows = 16;

void singleThreadedBlas()
{
    // Our pool owns the parallelism: each worker calls sgemm on its own tile.
    static const bool once = [] {
        openblas_set_num_threads(1);
        return true;
    }();
    (void)once;
}

std::vector<float> &tileBuffer()
{
    thread_local std::vector<float> buffer;
    return buffer;
}

// Rows o0..o1 of w times the n rows of x into y (row stride out). Each weight row is read
// once and stays in L1 for the other rows of x.
void dotRows(const kernels::Kernels &k, const Tensor &w, const float *b, const float *x, int n, float *y, int o0,
             int o1)
{
    const int in = static_cast<int>(w.cols());
    const int out = static_cast<int>(w.rows());
    const auto dot = k.rowDot[static_cast<int>(w.type)];
    for (int o = o0; o < o1; ++o) {
        const uint8_t *row = w.row(o);
        for (int t = 0; t < n; ++t) {
            const float v = dot(row, x + static_cast<size_t>(t) * in, in);
            y[static_cast<size_t>(t) * out + o] = b ? v + b[o] : v;
        }
    }
}

ProductScratch &threadScratch()
{
    thread_local ProductScratch scratch;
    return scratch;
}

// Rows [64p, 64p + 64) of w as f32 in panel order: dst[i·64 + j] = W[64p + j][i], zero past the
// last row.
void packPanel(const kernels::Kernels &k, const Tensor &w, int p, float *dst, float *rows)
{
    constexpr int P = kernels::kGemmPanel;
    const int in = static_cast<int>(w.cols());
    const int out = static_cast<int>(w.rows());
    const auto toF32 = k.rowToF32[static_cast<int>(w.type)];
    // A few rows at a time: expanded rows stay in L1 while they are scattered into the panel.
    constexpr int R = ProductScratch::kRowsPerWorker;
    for (int j0 = 0; j0 < P; j0 += R) {
        const int count = std::clamp(out - (p * P + j0), 0, R);
        for (int j = 0; j < count; ++j)
            toF32(w.row(p * P + j0 + j), rows + static_cast<size_t>(j) * in, in);
        for (int j = count; j < R; ++j)
            std::fill_n(rows + static_cast<size_t>(j) * in, in, 0.0f);
        for (int i = 0; i < in; ++i) {
            float *d = dst + static_cast<size_t>(i) * P + j0;
            for (int j = 0; j < R; ++j)
                d[j] = rows[static_cast<size_t>(j) * in + i];
        }
    }
}

void linearPanels(ThreadPool &pool, kernels::GemmPanelFn panel, const Tensor &w, const float *b, const float *x, int n,
                  float *y, kernels::Kernels::GeluFn gelu, ProductScratch &scratch)
{
    constexpr int P = kernels::kGemmPanel;
    const kernels::Kernels &k = kernels::active();
    const int in = static_cast<int>(w.cols());
    const int out = static_cast<int>(w.rows());
    const int panels = (out + P - 1) / P;
    scratch.reserve(pool.threadCount(), in);
    auto epilogue = [&](float *yt, int rows, int o0, int width) {
        for (int t = 0; t < rows; ++t) {
            float *yr = yt + static_cast<size_t>(t) * out;
            if (b)
                for (int o = 0; o < width; ++o)
                    yr[o] += b[o0 + o];
            if (gelu)
                gelu(yr, width);
        }
    };
    auto product = [&](const float *wp, int t0, int rows, int o0, int width) {
        float *yt = y + static_cast<size_t>(t0) * out + o0;
        const float *xt = x + static_cast<size_t>(t0) * in;
        for (int d0 = 0; d0 < in; d0 += kDepthBlock)
            panel(rows, width, std::min(kDepthBlock, in - d0), xt + d0, in, wp + static_cast<size_t>(d0) * P, P, yt,
                  out, d0 > 0);
        epilogue(yt, rows, o0, width);
    };

    const int rowBlocks = (n + kPanelRows - 1) / kPanelRows;
    if (rowBlocks == 1) {
        // Each panel serves one item: expanded in the worker's own memory, never as a whole f32
        // copy of the weight (the token embedding of the logits is tens of megabytes).
        pool.parallelFor(panels, [&](int p, int worker) {
            float *wp = scratch.worker(worker);
            packPanel(k, w, p, wp, wp + static_cast<size_t>(P) * in);
            product(wp, 0, n, p * P, std::min(out - p * P, P));
        });
        return;
    }

    // Many rows (the encoder): every panel expanded once, then shared by the row blocks.
    float *packed = scratch.panels(static_cast<size_t>(panels) * P * in);
    pool.parallelFor(panels, [&](int p, int worker) {
        float *rows = scratch.worker(worker) + static_cast<size_t>(P) * in;
        packPanel(k, w, p, packed + static_cast<size_t>(p) * P * in, rows);
    });
    pool.parallelFor(panels * rowBlocks, [&](int item, int) {
        const int p = item % panels;
        const int t0 = (item / panels) * kPanelRows;
        product(packed + static_cast<size_t>(p) * P * in, t0, std::min(n, t0 + kPanelRows) - t0, p * P,
                std::min(out - p * P, P));
    });
}

} // namespace

void productPanels(kernels::GemmPanelFn panel, int m, int n, int depth, const float *a, int lda, const float *b,
                   int ldb, float *c, int ldc)
{
    constexpr int P = kernels::kGemmPanel;
    int d0 = 0;
    do {
        const int steps = std::max(0, std::min(kDepthBlock, depth - d0));
        for (int j0 = 0; j0 < n; j0 += P)
            panel(m, std::min(P, n - j0), steps, a + d0, lda, b + static_cast<size_t>(d0) * ldb + j0, ldb, c + j0, ldc,
                  d0 > 0);
        d0 += kDepthBlock;
    } while (d0 < depth);
}

void linear(ThreadPool &pool, const Tensor &w, const Tensor *bias, const float *x, int n, float *y,
            Activation activation, ProductScratch *scratch)
{
    const auto gelu = activation == Activation::gelu ? kernels::active().gelu : nullptr;
    const int in = static_cast<int>(w.cols());
    const int out = static_cast<int>(w.rows());
    const float *b = bias ? bias->f32() : nullptr;
    const kernels::Kernels &k = kernels::active();
    const int type = static_cast<int>(w.type);

    if (n <= kDotRows) {
        const int threads = pool.threadCount();
        const int chunk = std::max(16, (out + threads * 4 - 1) / (threads * 4));
        const int items = (out + chunk - 1) / chunk;
        pool.parallelFor(items, [&](int item, int) {
            const int o0 = item * chunk, o1 = std::min(out, o0 + chunk);
            dotRows(k, w, b, x, n, y, o0, o1);
            if (gelu)
                for (int t = 0; t < n; ++t)
                    gelu(y + static_cast<size_t>(t) * out + o0, o1 - o0);
        });
        return;
    }

    const kernels::GemmPanelFn panel = n >= kPanelMinRows ? kernels::avx512GemmPanel() : nullptr;
    if (panel) {
        linearPanels(pool, panel, w, b, x, n, y, gelu, scratch ? *scratch : threadScratch());
        return;
    }

    singleThreadedBlas();
    const auto toF32 = k.rowToF32[type];
    const int outTiles = (out + kTileOut - 1) / kTileOut;
    const int rowTiles = (n + kTileRows - 1) / kTileRows;
    pool.parallelFor(outTiles * rowTiles, [&](int item, int) {
        const int o0 = (item % outTiles) * kTileOut, o1 = std::min(out, o0 + kTileOut);
        const int t0 = (item / outTiles) * kTileRows, t1 = std::min(n, t0 + kTileRows);
        std::vector<float> &tile = tileBuffer();
        tile.resize(static_cast<size_t>(kTileOut) * in);
        for (int o = o0; o < o1; ++o)
            toF32(w.row(o), tile.data() + static_cast<size_t>(o - o0) * in, in);
        float *yt = y + static_cast<size_t>(t0) * out + o0;
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, t1 - t0, o1 - o0, in, 1.0f,
                    x + static_cast<size_t>(t0) * in, in, tile.data(), in, 0.0f, yt, out);
        for (int t = 0; t < t1 - t0; ++t) {
            float *yr = yt + static_cast<size_t>(t) * out;
            if (b)
                for (int o = 0; o < o1 - o0; ++o)
                    yr[o] += b[o0 + o];
            if (gelu)
                gelu(yr, o1 - o0);
        }
    });
}

void linearMany(ThreadPool &pool, const LinearJob *jobs, int count, int n)
{
    if (n > kDotRows || count > 8) {
        for (int j = 0; j < count; ++j)
            linear(pool, *jobs[j].w, jobs[j].bias, jobs[j].x, n, jobs[j].y);
        return;
    }
    const kernels::Kernels &k = kernels::active();
    const int threads = pool.threadCount();
    int firstItem[9] = {};
    int chunks[8] = {};
    for (int j = 0; j < count; ++j) {
        const int out = static_cast<int>(jobs[j].w->rows());
        chunks[j] = std::max(16, (out * count + threads * 4 - 1) / (threads * 4));
        firstItem[j + 1] = firstItem[j] + (out + chunks[j] - 1) / chunks[j];
    }
    pool.parallelFor(firstItem[count], [&](int item, int) {
        int j = 0;
        while (item >= firstItem[j + 1])
            ++j;
        const LinearJob &job = jobs[j];
        const int out = static_cast<int>(job.w->rows());
        const int o0 = (item - firstItem[j]) * chunks[j], o1 = std::min(out, o0 + chunks[j]);
        dotRows(k, *job.w, job.bias ? job.bias->f32() : nullptr, job.x, n, job.y, o0, o1);
    });
}

} // namespace whisper
