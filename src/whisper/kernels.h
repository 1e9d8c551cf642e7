#pragma once

#include "whisper/ggml_type.h"

#include <cstdint>

namespace whisper::kernels {

// The engine's inner loops. Each has a portable version and, where the CPU has AVX2, FMA
// and F16C, a vector version; the choice is made once at start-up.

// Dot product of one stored weight row (n values of `type`) with n floats.
using RowDotFn = float (*)(const uint8_t *row, const float *x, int n);
// Expands one stored row to n floats.
using RowToF32Fn = void (*)(const uint8_t *row, float *y, int n);

struct Kernels {
    RowDotFn rowDot[9] = {}; // indexed by GgmlType
    RowToF32Fn rowToF32[9] = {}; // indexed by GgmlType
    float (*dotF16)(const uint16_t *a, const float *x, int n) = nullptr;
    void (*axpyF16)(float a, const uint16_t *v, float *y, int n) = nullptr; // y += a·v
    void (*toF16)(const float *x, uint16_t *y, int n) = nullptr;
    // x = exp(x - max) in place; returns the sum. Entries of -inf give 0.
    float (*expShifted)(float *x, int n, float max) = nullptr;
    using GeluFn = void (*)(float *x, int n);
    GeluFn gelu = nullptr; // tanh GELU through an f16 table
    void (*softmax)(float *x, int n, float scale) = nullptr;
    const char *name = "";
};

const Kernels &active();
// The portable set, for comparison in tests.
const Kernels &portable();

// Vector set if this CPU supports it, else null. Defined in kernels_avx2.cpp.
const Kernels *avx2Kernels();

// One panel of a single-precision product: C[i][j] = Σ_k A[i][k]·B[k][j] (or C[i][j] + that sum
// when `accumulate`) for i < m, j < n <= kGemmPanel, k < depth. Row i of A is at a + i·lda, row k
// of B at b + k·ldb (n floats), row i of C at c + i·ldc. Every entry of C is one chain of fused
// multiply-adds in k order, so a product gives the same bits however it is cut into panels,
// depth blocks and threads.
constexpr int kGemmPanel = 64;
using GemmPanelFn = void (*)(int m, int n, int depth, const float *a, int lda, const float *b, int ldb, float *c,
                             int ldc, bool accumulate);
// The same chains in plain C++: the reference the vector version must match bit for bit.
void gemmPanelPortable(int m, int n, int depth, const float *a, int lda, const float *b, int ldb, float *c, int ldc,
                       bool accumulate);
// The AVX-512 version if this CPU has AVX-512F (and neither VANTELO_WHISPER_PORTABLE nor
// VANTELO_WHISPER_NO_AVX512 is set), else null: products then go through OpenBLAS.
// Defined in kernels_avx512.cpp.
GemmPanelFn avx512GemmPanel();

float dotF32(const float *a, const float *b, int n);
// Layer norm of n values: (x - mean) / sqrt(var + 1e-5) · w + b.
void layerNorm(const float *x, float *y, int n, const float *w, const float *b);
// softmax(scale · x) in place over n values; -inf entries get 0.
void softmax(float *x, int n, float scale);
// The f16-input GELU table: 65536 entries, one per half bit pattern.
const float *geluTable();
float geluScalar(float x);

} // namespace whisper::kernels
