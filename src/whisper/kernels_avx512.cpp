// AVX-512 single-precision product panels, compiled for that instruction set through target
// attributes only, and used only when the CPU reports it.
#include "whisper/kernels.h"

#if defined(__x86_64__)

#include <cstdlib>
#include <immintrin.h>

// Lets just these functions use AVX-512 while the rest of the program keeps its baseline, so they
// may be entered only through the pointer from avx512GemmPanel().
#define VNT_AVX512 __attribute__((target("avx512f,fma")))

namespace whisper::kernels {

namespace {

// Rows of A per register block: MR rows × NV vectors of 16 accumulators (at most 6 × 4 = 24 of the
// 32 registers), the other registers hold the NV vectors of B of the current depth step.
constexpr int kRows = 6;

template <int MR, int NV>
VNT_AVX512 void block(int depth, const float *a, int lda, const float *b, int ldb, float *c, int ldc, __mmask16 last,
                      bool accumulate)
{
    // MR and NV are template parameters so that the loops over them unroll fully and the
    // accumulators can stay in registers for the whole depth loop.
    __m512 acc[MR][NV];
    // Whole vectors use a full mask; only the last vector of a narrow panel is cut.
    __mmask16 mask[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v)
        mask[v] = v == NV - 1 ? last : static_cast<__mmask16>(0xffff);
#pragma GCC unroll 6
    for (int i = 0; i < MR; ++i)
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v)
            acc[i][v] = accumulate ? _mm512_maskz_loadu_ps(mask[v], c + static_cast<size_t>(i) * ldc + 16 * v)
                                   : _mm512_setzero_ps();
    const float *ar[MR];
#pragma GCC unroll 6
    for (int i = 0; i < MR; ++i)
        ar[i] = a + static_cast<size_t>(i) * lda;
    for (int k = 0; k < depth; ++k) {
        const float *bk = b + static_cast<size_t>(k) * ldb;
        __m512 bv[NV];
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v)
            bv[v] = _mm512_maskz_loadu_ps(mask[v], bk + 16 * v);
#pragma GCC unroll 6
        for (int i = 0; i < MR; ++i) {
            // Each entry of C gets one fused multiply-add per k, in k order. That is the chain
            // gemmPanelPortable computes, so reordering or splitting it would break the bitwise
            // match.
            const __m512 av = _mm512_set1_ps(ar[i][k]);
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v)
                acc[i][v] = _mm512_fmadd_ps(av, bv[v], acc[i][v]);
        }
    }
#pragma GCC unroll 6
    // The masked store leaves columns beyond the panel untouched; they can belong to a
    // neighbouring panel.
    for (int i = 0; i < MR; ++i)
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v)
            _mm512_mask_storeu_ps(c + static_cast<size_t>(i) * ldc + 16 * v, mask[v], acc[i][v]);
}

template <int NV>
VNT_AVX512 void panelRows(int m, int depth, const float *a, int lda, const float *b, int ldb, float *c, int ldc,
                          __mmask16 last, bool accumulate)
{
    int i = 0;
    // Takes six rows at a time; the switch then picks the block for the rest. For m = 14 there are
    // two blocks of six and then block<2>; for m = 12 nothing is left and the default case does
    // nothing.
    for (; i + kRows <= m; i += kRows)
        block<kRows, NV>(depth, a + static_cast<size_t>(i) * lda, lda, b, ldb, c + static_cast<size_t>(i) * ldc, ldc,
                         last, accumulate);
    const float *ai = a + static_cast<size_t>(i) * lda;
    float *ci = c + static_cast<size_t>(i) * ldc;
    switch (m - i) {
    case 1:
        block<1, NV>(depth, ai, lda, b, ldb, ci, ldc, last, accumulate);
        break;
    case 2:
        block<2, NV>(depth, ai, lda, b, ldb, ci, ldc, last, accumulate);
        break;
    case 3:
        block<3, NV>(depth, ai, lda, b, ldb, ci, ldc, last, accumulate);
        break;
    case 4:
        block<4, NV>(depth, ai, lda, b, ldb, ci, ldc, last, accumulate);
        break;
    case 5:
        block<5, NV>(depth, ai, lda, b, ldb, ci, ldc, last, accumulate);
        break;
    default:
        break;
    }
}

VNT_AVX512 void gemmPanelAvx512(int m, int n, int depth, const float *a, int lda, const float *b, int ldb, float *c,
                                int ldc, bool accumulate)
{
    // Needed before the vector count: n = 0 would give 0 vectors and fall into the default case,
    // which writes four.
    if (m <= 0 || n <= 0)
        return;
    // An empty sum is 0, so C is cleared, or left as it is when accumulating.
    if (depth <= 0) {
        if (!accumulate)
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j)
                    c[static_cast<size_t>(i) * ldc + j] = 0.0f;
        return;
    }
    // For n = 40 this gives 3 vectors, a tail of 8 and the mask 0x00ff. For n = 64 the tail is 16
    // and the mask 0xffff; the shift is done in 32 bits, so it does not overflow.
    const int vectors = (n + 15) / 16;
    const int tail = n - (vectors - 1) * 16;
    const __mmask16 last = static_cast<__mmask16>((1u << tail) - 1u);
    switch (vectors) {
    case 1:
        panelRows<1>(m, depth, a, lda, b, ldb, c, ldc, last, accumulate);
        break;
    case 2:
        panelRows<2>(m, depth, a, lda, b, ldb, c, ldc, last, accumulate);
        break;
    case 3:
        panelRows<3>(m, depth, a, lda, b, ldb, c, ldc, last, accumulate);
        break;
    // Covers four vectors, n = 49 to 64. A larger n would lose columns, so callers must keep to
    // kGemmPanel.
    default:
        panelRows<4>(m, depth, a, lda, b, ldb, c, ldc, last, accumulate);
        break;
    }
}

} // namespace

GemmPanelFn avx512GemmPanel()
{
    // Checked on the first call only; either variable turns the panels off as soon as it exists,
    // whatever its value.
    static const bool usable = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma")
        && std::getenv("VANTELO_WHISPER_PORTABLE") == nullptr && std::getenv("VANTELO_WHISPER_NO_AVX512") == nullptr;
    return usable ? gemmPanelAvx512 : nullptr;
}

} // namespace whisper::kernels

#else

namespace whisper::kernels {
// Without x86-64 there is no panel version, and callers must handle the null.
GemmPanelFn avx512GemmPanel()
{
    return nullptr;
}
} // namespace whisper::kernels

#endif
