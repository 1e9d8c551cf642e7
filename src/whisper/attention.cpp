/*
 * Scores one query against a block of half-precision keys, turns the scores into exponential
 * weights relative to the block's largest score, and adds up the values under those weights.
 * attendBlock moves to the block's first row and picks the AVX2 path for heads of 64 values or the
 * portable loop for the rest. combineBlocks runs once all blocks of a head are done and brings
 * their separate maxima and sums to one scale, which completes the softmax. No state is shared
 * between blocks, so they can run at the same time if each has its own acc.
 */
#include "whisper/attention.h"

#include "whisper/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define VNT_AVX2 __attribute__((target("avx2,fma,f16c")))
#endif

namespace whisper::attention {

namespace {

BlockResult attendBlockGeneric(const kernels::Kernels &kern, const float *query, const uint16_t *keys,
                               const uint16_t *values, int count, int headDim, float scale, float *acc)
{
    // The array has a fixed size on the stack, so count must not exceed kKeyBlock.
    float scores[kKeyBlock];
    float max = -std::numeric_limits<float>::infinity();
    for (int p = 0; p < count; ++p) {
        scores[p] = kern.dotF16(keys + static_cast<size_t>(p) * headDim, query, headDim) * scale;
        max = std::max(max, scores[p]);
    }
    // From here on scores holds the weights exp(score - max), which the loop below uses; the
    // largest is 1, so the exponentials cannot overflow.
    const float sum = kern.expShifted(scores, count, max);
    std::fill(acc, acc + headDim, 0.0f);
    for (int p = 0; p < count; ++p)
        kern.axpyF16(scores[p], values + static_cast<size_t>(p) * headDim, acc, headDim);
    return {max, sum};
}

#if defined(__x86_64__)

VNT_AVX2 inline __m256 half8(const uint16_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// The four sums of a0..a3's lanes, in that order.
VNT_AVX2 inline __m128 sum4(__m256 a0, __m256 a1, __m256 a2, __m256 a3)
{
    // Two rounds of horizontal adds leave four partial sums in each 128-bit half; adding the
    // halves finishes them.
    const __m256 h = _mm256_hadd_ps(_mm256_hadd_ps(a0, a1), _mm256_hadd_ps(a2, a3));
    return _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
}

// Returns eight partial sums instead of one number, so that sum4 can reduce four keys together.
VNT_AVX2 inline __m256 dot64(const __m256 *q, const uint16_t *key)
{
    __m256 a = _mm256_mul_ps(half8(key), q[0]);
    for (int i = 1; i < 8; ++i)
        a = _mm256_fmadd_ps(half8(key + 8 * i), q[i], a);
    return a;
}

// Head size 64 (every published shape): the query and the accumulator stay in registers,
// four keys are scored at a time.
VNT_AVX2 BlockResult attendBlock64(const kernels::Kernels &kern, const float *query, const uint16_t *keys,
                                   const uint16_t *values, int count, float scale, float *acc)
{
    alignas(32) float scores[kKeyBlock];
    __m256 q[8];
    for (int i = 0; i < 8; ++i)
        q[i] = _mm256_loadu_ps(query + 8 * i);
    const __m128 vs = _mm_set1_ps(scale);
    int p = 0;
    for (; p + 4 <= count; p += 4) {
        const uint16_t *k = keys + static_cast<size_t>(p) * 64;
        const __m128 s = sum4(dot64(q, k), dot64(q, k + 64), dot64(q, k + 128), dot64(q, k + 192));
        _mm_storeu_ps(scores + p, _mm_mul_ps(s, vs));
    }
    // Takes the one to three keys left over: a count of 374 scores 372 in fours and two here.
    for (; p < count; ++p) {
        const __m256 a = dot64(q, keys + static_cast<size_t>(p) * 64);
        // Passing the same vector four times adds its lanes in the same order as above, so a key's
        // score does not depend on which loop handled it.
        scores[p] = _mm_cvtss_f32(sum4(a, a, a, a)) * scale;
    }
    float max = -std::numeric_limits<float>::infinity();
    for (p = 0; p < count; ++p)
        max = std::max(max, scores[p]);
    const float sum = kern.expShifted(scores, count, max);
    __m256 a[8];
    for (int i = 0; i < 8; ++i)
        a[i] = _mm256_setzero_ps();
    for (p = 0; p < count; ++p) {
        const __m256 w = _mm256_set1_ps(scores[p]);
        const uint16_t *v = values + static_cast<size_t>(p) * 64;
        for (int i = 0; i < 8; ++i)
            a[i] = _mm256_fmadd_ps(w, half8(v + 8 * i), a[i]);
    }
    for (int i = 0; i < 8; ++i)
        _mm256_storeu_ps(acc + 8 * i, a[i]);
    return {max, sum};
}

// The vector kernels' condition: AVX2, FMA and F16C, and the portable set not forced.
bool vectorPath()
{
    // Worked out on the first call and kept for the life of the process.
    static const bool usable = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
        return f16c && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
            && std::strcmp(kernels::active().name, "portable") != 0;
    }();
    return usable;
}

#endif

} // namespace

BlockResult attendBlock(const kernels::Kernels &kern, const float *query, const uint16_t *keys, const uint16_t *values,
                        int first, int count, int headDim, float scale, float *acc)
{
    keys += static_cast<size_t>(first) * headDim;
    values += static_cast<size_t>(first) * headDim;
#if defined(__x86_64__)
    // vectorPath() looks at the active kernel set, so a caller that passes another set must take
    // the generic path.
    if (headDim == 64 && &kern == &kernels::active() && vectorPath())
        return attendBlock64(kern, query, keys, values, count, scale, acc);
#endif
    return attendBlockGeneric(kern, query, keys, values, count, headDim, scale, acc);
}

void combineBlocks(const BlockResult *blocks, const float *acc, int count, int headDim, float *out)
{
    float max = -std::numeric_limits<float>::infinity();
    for (int b = 0; b < count; ++b)
        max = std::max(max, blocks[b].max);
    float sum = 0.0f;
    std::fill(out, out + headDim, 0.0f);
    for (int b = 0; b < count; ++b) {
        // The block holding the overall maximum gets factor 1 and the others less. With maxima 5
        // and 3 and sums 1.5 and 2, the factors are 1 and about 0.135, and the total is about
        // 1.77.
        const float f = std::exp(blocks[b].max - max);
        sum += f * blocks[b].sum;
        const float *a = acc + static_cast<size_t>(b) * headDim;
        for (int i = 0; i < headDim; ++i)
            out[i] += f * a[i];
    }
    // Dividing once by the total over all blocks gives the same weights as one softmax over all
    // keys; count must be at least 1 for there to be a total.
    const float inv = 1.0f / sum;
    for (int i = 0; i < headDim; ++i)
        out[i] *= inv;
}

} // namespace whisper::attention
