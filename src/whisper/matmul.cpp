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

void singleThreadedBlas()
{
    // Our pool owns the parallelism: each worker calls sgemm on its own tile.
    static const bool once = [] {
        openblas_set_num_threads(1);
        return true;
    }();
    (void)once;
}

std::vector<float>& tileBuffer()
{
    thread_local std::vector<float> buffer;
    return buffer;
}

// Rows o0..o1 of w times the n rows of x into y (row stride out). Each weight row is read
// once and stays in L1 for the other rows of x.
void dotRows(const kernels::Kernels& k, const Tensor& w, const float* b, const float* x, int n, float* y, int o0, int o1)
{
    const int in = static_cast<int>(w.cols());
    const int out = static_cast<int>(w.rows());
    const auto dot = k.rowDot[static_cast<int>(w.type)];
    for (int o = o0; o < o1; ++o) {
        const uint8_t* row = w.row(o);
        for (int t = 0; t < n; ++t) {
            const float v = dot(row, x + static_cast<size_t>(t) * in, in);
            y[static_cast<size_t>(t) * out + o] = b ? v + b[o] : v;
        }
    }
}

} // namespace

void linear(ThreadPool& pool, const Tensor& w, const Tensor* bias, const float* x, int n, float* y, Activation activation)
{
    const auto gelu = activation == Activation::gelu ? kernels::active().gelu : nullptr;
    const int in = static_cast<int>(w.cols());
    const int out = static_cast<int>(w.rows());
    const float* b = bias ? bias->f32() : nullptr;
    const kernels::Kernels& k = kernels::active();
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

    singleThreadedBlas();
    const auto toF32 = k.rowToF32[type];
    const int outTiles = (out + kTileOut - 1) / kTileOut;
    const int rowTiles = (n + kTileRows - 1) / kTileRows;
    pool.parallelFor(outTiles * rowTiles, [&](int item, int) {
        const int o0 = (item % outTiles) * kTileOut, o1 = std::min(out, o0 + kTileOut);
        const int t0 = (item / outTiles) * kTileRows, t1 = std::min(n, t0 + kTileRows);
        std::vector<float>& tile = tileBuffer();
        tile.resize(static_cast<size_t>(kTileOut) * in);
        for (int o = o0; o < o1; ++o)
            toF32(w.row(o), tile.data() + static_cast<size_t>(o - o0) * in, in);
        float* yt = y + static_cast<size_t>(t0) * out + o0;
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, t1 - t0, o1 - o0, in, 1.0f,
            x + static_cast<size_t>(t0) * in, in, tile.data(), in, 0.0f, yt, out);
        for (int t = 0; t < t1 - t0; ++t) {
            float* yr = yt + static_cast<size_t>(t) * out;
            if (b)
                for (int o = 0; o < o1 - o0; ++o)
                    yr[o] += b[o0 + o];
            if (gelu)
                gelu(yr, o1 - o0);
        }
    });
}

void linearMany(ThreadPool& pool, const LinearJob* jobs, int count, int n)
{
    if (n > kDotRows || count > 8) {
        for (int j = 0; j < count; ++j)
            linear(pool, *jobs[j].w, jobs[j].bias, jobs[j].x, n, jobs[j].y);
        return;
    }
    const kernels::Kernels& k = kernels::active();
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
        const LinearJob& job = jobs[j];
        const int out = static_cast<int>(job.w->rows());
        const int o0 = (item - firstItem[j]) * chunks[j], o1 = std::min(out, o0 + chunks[j]);
        dotRows(k, *job.w, job.bias ? job.bias->f32() : nullptr, job.x, n, job.y, o0, o1);
    });
}

} // namespace whisper
