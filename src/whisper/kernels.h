#pragma once

#include "whisper/ggml_type.h"

#include <cstdint>

namespace whisper::kernels {

// The engine's inner loops. Each has a portable version and, where the CPU has AVX2, FMA
// and F16C, a vector version; the choice is made once at start-up.

// Dot product of one stored weight row (n values of `type`) with n floats.
using RowDotFn = float (*)(const uint8_t* row, const float* x, int n);
// Expands one stored row to n floats.
using RowToF32Fn = void (*)(const uint8_t* row, float* y, int n);

struct Kernels {
    RowDotFn rowDot[9] = {};     // indexed by GgmlType
    RowToF32Fn rowToF32[9] = {}; // indexed by GgmlType
    float (*dotF16)(const uint16_t* a, const float* x, int n) = nullptr;
    void (*axpyF16)(float a, const uint16_t* v, float* y, int n) = nullptr; // y += a·v
    void (*toF16)(const float* x, uint16_t* y, int n) = nullptr;
    // x = exp(x - max) in place; returns the sum. Entries of -inf give 0.
    float (*expShifted)(float* x, int n, float max) = nullptr;
    void (*gelu)(float* x, int n) = nullptr; // tanh GELU through an f16 table
    void (*softmax)(float* x, int n, float scale) = nullptr;
    const char* name = "";
};

const Kernels& active();
// The portable set, for comparison in tests.
const Kernels& portable();

// Vector set if this CPU supports it, else null. Defined in kernels_avx2.cpp.
const Kernels* avx2Kernels();

float dotF32(const float* a, const float* b, int n);
// Layer norm of n values: (x - mean) / sqrt(var + 1e-5) · w + b.
void layerNorm(const float* x, float* y, int n, const float* w, const float* b);
// softmax(scale · x) in place over n values; -inf entries get 0.
void softmax(float* x, int n, float scale);
// The f16-input GELU table: 65536 entries, one per half bit pattern.
const float* geluTable();
float geluScalar(float x);

} // namespace whisper::kernels
