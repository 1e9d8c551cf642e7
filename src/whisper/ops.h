#pragma once

#include <cstddef>

namespace whisper {

class ThreadPool;
struct Tensor;

// Row-parallel helpers shared by the encoder and the decoder.
namespace ops {

// y[r] = LayerNorm(x[r]) with weight w and bias b, for `rows` rows of `cols`.
void layerNormRows(ThreadPool &pool, const float *x, float *y, int rows, int cols, const Tensor &w, const Tensor &b);
// y[r] = GELU(y[r] + bias) in place (bias may be null).
void addBiasGelu(ThreadPool &pool, float *y, int rows, int cols, const float *bias);
// x += d over `count` values.
void addInto(ThreadPool &pool, float *x, const float *d, size_t count);

} // namespace ops
} // namespace whisper
