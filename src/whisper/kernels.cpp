/*
 * Plain C++ versions of the inner loops, gathered in a Kernels table of function pointers, plus
 * the choice between that table and the AVX2 one. active() asks avx2Kernels() first and falls back
 * to portable(); each table is built on first use and then shared unchanged. softmax() goes
 * through the chosen table, while dotF32, layerNorm, geluScalar and gemmPanelPortable are called
 * directly. The GELU lookup values are also computed once, on the first call of geluTable().
 */
#include "whisper/kernels.h"

#include "whisper/half.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace whisper::kernels {

// Declared early because makePortable() takes its address, while the definition stands further
// down.
void softmaxPortable(float *x, int n, float scale);

namespace {

template <GgmlType T>
float rowDotBlocks(const uint8_t *row, const float *x, int n)
{
    float buf[32];
    float sum = 0.0f;
    const int bytes = ggmlBlockBytes(T);
    // Only whole blocks are summed: with n = 70 the last 6 values would be left out, so n must be
    // a multiple of 32.
    for (int b = 0; b < n / 32; ++b) {
        dequantizeRow(T, row + static_cast<size_t>(b) * bytes, buf, 32);
        float s = 0.0f;
        for (int j = 0; j < 32; ++j)
            s += buf[j] * x[b * 32 + j];
        sum += s;
    }
    return sum;
}

float rowDotF32(const uint8_t *row, const float *x, int n)
{
    const float *w = reinterpret_cast<const float *>(row);
    return dotF32(w, x, n);
}

float rowDotF16(const uint8_t *row, const float *x, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        uint16_t h;
        // The row is a byte pointer and need not be aligned for uint16_t, hence the copy.
        std::memcpy(&h, row + 2 * i, 2);
        sum += halfToFloat(h) * x[i];
    }
    return sum;
}

template <GgmlType T>
void rowToF32Generic(const uint8_t *row, float *y, int n)
{
    dequantizeRow(T, row, y, n);
}

float dotF16Portable(const uint16_t *a, const float *x, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += halfToFloat(a[i]) * x[i];
    return sum;
}

void axpyF16Portable(float a, const uint16_t *v, float *y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] += a * halfToFloat(v[i]);
}

void toF16Portable(const float *x, uint16_t *y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] = floatToHalf(x[i]);
}

float expShiftedPortable(float *x, int n, float max)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        // With a finite max, exp would give 0 for -inf anyway; the test matters when max is -inf
        // too, where the subtraction would give NaN.
        const float e = x[i] == -std::numeric_limits<float>::infinity() ? 0.0f : std::exp(x[i] - max);
        x[i] = e;
        sum += e;
    }
    return sum;
}

void geluPortable(float *x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = geluScalar(x[i]);
}

Kernels makePortable()
{
    // The indices are the GgmlType values. No type has the value 4 or 5, so those slots stay null
    // and must not be called.
    Kernels k;
    k.rowDot[0] = rowDotF32;
    k.rowDot[1] = rowDotF16;
    k.rowDot[2] = rowDotBlocks<GgmlType::q4_0>;
    k.rowDot[3] = rowDotBlocks<GgmlType::q4_1>;
    k.rowDot[6] = rowDotBlocks<GgmlType::q5_0>;
    k.rowDot[7] = rowDotBlocks<GgmlType::q5_1>;
    k.rowDot[8] = rowDotBlocks<GgmlType::q8_0>;
    k.rowToF32[0] = rowToF32Generic<GgmlType::f32>;
    k.rowToF32[1] = rowToF32Generic<GgmlType::f16>;
    k.rowToF32[2] = rowToF32Generic<GgmlType::q4_0>;
    k.rowToF32[3] = rowToF32Generic<GgmlType::q4_1>;
    k.rowToF32[6] = rowToF32Generic<GgmlType::q5_0>;
    k.rowToF32[7] = rowToF32Generic<GgmlType::q5_1>;
    k.rowToF32[8] = rowToF32Generic<GgmlType::q8_0>;
    k.dotF16 = dotF16Portable;
    k.axpyF16 = axpyF16Portable;
    k.toF16 = toF16Portable;
    k.expShifted = expShiftedPortable;
    k.gelu = geluPortable;
    k.softmax = softmaxPortable;
    k.name = "portable";
    return k;
}

} // namespace

const Kernels &portable()
{
    static const Kernels k = makePortable();
    return k;
}

const Kernels &active()
{
    // The choice is made by the first caller; concurrent first callers wait for it, and later
    // calls only read the pointer.
    static const Kernels *k = [] {
        const Kernels *v = avx2Kernels();
        return v ? v : &portable();
    }();
    return *k;
}

void gemmPanelPortable(int m, int n, int depth, const float *a, int lda, const float *b, int ldb, float *c, int ldc,
                       bool accumulate)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            // Without accumulate, c is not read and may be uninitialised. A product cut in depth
            // passes false for the first block and true for the following ones, which carries each
            // chain on where it stopped.
            float s = accumulate ? c[static_cast<size_t>(i) * ldc + j] : 0.0f;
            for (int k = 0; k < depth; ++k)
                s = std::fma(a[static_cast<size_t>(i) * lda + k], b[static_cast<size_t>(k) * ldb + j], s);
            c[static_cast<size_t>(i) * ldc + j] = s;
        }
}

float dotF32(const float *a, const float *b, int n)
{
    // Eight running sums let the compiler vectorise without reassociating.
    float s[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            s[j] += a[i + j] * b[i + j];
    float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void layerNorm(const float *x, float *y, int n, const float *w, const float *b)
{
    // Mean and variance are complete before the first write to y, so y may be the same array as x.
    float s[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            s[j] += x[i + j];
    double sum = 0.0;
    for (float v : s)
        sum += v;
    for (; i < n; ++i)
        sum += x[i];
    const float mean = static_cast<float>(sum / n);
    float q[8] = {};
    i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) {
            const float d = x[i + j] - mean;
            q[j] += d * d;
        }
    double var = 0.0;
    for (float v : q)
        var += v;
    for (; i < n; ++i)
        var += static_cast<double>(x[i] - mean) * (x[i] - mean);
    // The 1e-5 keeps the scale finite when all values are equal: var is 0, the scale about 316,
    // and y becomes b.
    const float scale = static_cast<float>(1.0 / std::sqrt(var / n + 1e-5));
    for (i = 0; i < n; ++i)
        y[i] = (x[i] - mean) * scale * w[i] + b[i];
}

void softmax(float *x, int n, float scale)
{
    active().softmax(x, n, scale);
}

void softmaxPortable(float *x, int n, float scale)
{
    // Subtracting the largest scaled value makes the largest term exp(0) = 1, so nothing
    // overflows: {1000, 1000} gives 1 + 1 = 2 and then 0.5 each.
    float max = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        x[i] *= scale;
        max = std::max(max, x[i]);
    }
    const float sum = expShiftedPortable(x, n, max);
    const float inv = 1.0f / sum;
    for (int i = 0; i < n; ++i)
        x[i] *= inv;
}

float geluScalar(float x)
{
    // Past these bounds GELU is 0 or x to within a tiny error. Returning x directly also keeps its
    // full precision and avoids the half overflow from 65520 up.
    if (x <= -10.0f)
        return 0.0f;
    if (x >= 10.0f)
        return x;
    return geluTable()[floatToHalf(x)];
}

const float *geluTable()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (uint32_t h = 0; h < 65536; ++h) {
            const float x = halfToFloat(static_cast<uint16_t>(h));
            // The entry for -inf comes out as NaN (-inf times 0), so users of the table must apply
            // the cut at -10, as geluScalar does.
            const float g = 0.5f * x * (1.0f + std::tanh(0.7978845608028654f * x * (1.0f + 0.044715f * x * x)));
            t[h] = halfToFloat(floatToHalf(g));
        }
        return t;
    }();
    return table.data();
}

} // namespace whisper::kernels
