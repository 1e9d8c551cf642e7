#pragma once

namespace whisper {

class ThreadPool;
struct Tensor;

// y[t][o] = Σ_i x[t][i] · W[o][i] + bias[o] for t < n, with W any stored type ([out, in],
// rows contiguous) and x, y row-major (strides in and out). A few rows of x go through the
// dot-product kernels reading W once; many go through sgemm on f32 tiles of W expanded on
// the fly, so no whole f32 copy of a weight ever exists.
enum class Activation { none, gelu };
// `activation` is applied after the bias.
void linear(ThreadPool& pool, const Tensor& w, const Tensor* bias, const float* x, int n, float* y,
    Activation activation = Activation::none);

// Several independent products over the same n rows, as one parallel job when n is small
// (one wake-up of the pool instead of one per product).
struct LinearJob {
    const Tensor* w;
    const Tensor* bias;
    const float* x;
    float* y;
};
void linearMany(ThreadPool& pool, const LinearJob* jobs, int count, int n);

} // namespace whisper
