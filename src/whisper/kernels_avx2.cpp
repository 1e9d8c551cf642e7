// AVX2 + FMA + F16C versions of the inner loops, compiled for those instruction sets through
// target attributes only, and used only when the CPU reports all three.
#include "whisper/kernels.h"

#if defined(__x86_64__)

#include "whisper/half.h"

#include <cmath>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <limits>

// Goes on every function here that uses the intrinsics, helpers included: the compiler refuses to
// inline an intrinsic into a function that lacks its target feature.
#define VNT_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace whisper::kernels {

namespace {

// Adds the upper four lanes to the lower four, then the odd lanes to the even ones, then the two
// remaining sums, so the order is ((v0+v4)+(v1+v5)) + ((v2+v6)+(v3+v7)).
VNT_AVX2 inline float hsum(__m256 v)
{
    __m128 lo = _mm256_castps256_ps128(v);
    __m128 hi = _mm256_extractf128_ps(v, 1);
    lo = _mm_add_ps(lo, hi);
    __m128 sh = _mm_movehdup_ps(lo);
    lo = _mm_add_ps(lo, sh);
    sh = _mm_movehl_ps(sh, lo);
    lo = _mm_add_ss(lo, sh);
    return _mm_cvtss_f32(lo);
}

VNT_AVX2 inline float loadHalf(const uint8_t *p)
{
    uint16_t h;
    std::memcpy(&h, p, 2);
    return _cvtsh_ss(h);
}

VNT_AVX2 inline __m256 loadHalf8(const void *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(static_cast<const __m128i *>(p)));
}

// Four separate accumulators keep the multiply-adds independent, so one need not wait for the one
// before it. For n = 45 there is one round of 32, one of 8 into s0, and 5 scalar steps. The order
// of additions differs from dotF32, so the last bits may differ too.
VNT_AVX2 float dotF32Avx(const float *a, const float *x, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(x + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(x + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(x + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(x + i), s0);
    float sum = hsum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        sum += a[i] * x[i];
    return sum;
}

// Reads the row in place as floats, so it relies on the row being aligned for float.
VNT_AVX2 float rowDotF32(const uint8_t *row, const float *x, int n)
{
    return dotF32Avx(reinterpret_cast<const float *>(row), x, n);
}

VNT_AVX2 float dotF16Avx(const uint16_t *a, const float *x, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(loadHalf8(a + i), _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(loadHalf8(a + i + 8), _mm256_loadu_ps(x + i + 8), s1);
        s2 = _mm256_fmadd_ps(loadHalf8(a + i + 16), _mm256_loadu_ps(x + i + 16), s2);
        s3 = _mm256_fmadd_ps(loadHalf8(a + i + 24), _mm256_loadu_ps(x + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(loadHalf8(a + i), _mm256_loadu_ps(x + i), s0);
    float sum = hsum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        sum += _cvtsh_ss(a[i]) * x[i];
    return sum;
}

VNT_AVX2 float rowDotF16(const uint8_t *row, const float *x, int n)
{
    return dotF16Avx(reinterpret_cast<const uint16_t *>(row), x, n);
}

// 32 4-bit values of a block as two vectors of 16 bytes widened to 32 int8 lanes:
// element j < 16 from the low nibble of byte j, j >= 16 from the high nibble of byte j - 16.
VNT_AVX2 inline __m256i nibbles(const uint8_t *qs)
{
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(qs));
    const __m128i lo = _mm_and_si128(b, _mm_set1_epi8(0x0f));
    // There is no 8-bit shift, so 16-bit lanes are shifted and the mask removes the bits that come
    // in from the neighbouring byte. A first byte of 0xA3 gives 3 in lane 0 and 10 in lane 16.
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(b, 4), _mm_set1_epi8(0x0f));
    return _mm256_set_m128i(hi, lo);
}

// Bit j of qh as 0x10 in byte lane j.
VNT_AVX2 inline __m256i fifthBits(uint32_t qh)
{
    // Copies byte 0 of qh to lanes 0-7, byte 1 to lanes 8-15, and so on. The shuffle works inside
    // each 128-bit half, which is why qh is first repeated in every 32-bit lane.
    const __m256i shuf = _mm256_set_epi64x(0x0303030303030303ll, 0x0202020202020202ll, 0x0101010101010101ll, 0);
    __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(qh)), shuf);
    // Lane j tests bit j % 8 of its byte. With qh = 1 << 10, lanes 8-15 hold 0x04 and only lane 10
    // matches, so only lane 10 becomes 0x10.
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    v = _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
    return _mm256_and_si256(v, _mm256_set1_epi8(0x10));
}

// Σ q_j·x_j over one block with q as 32 signed bytes.
VNT_AVX2 inline __m256 blockDot(__m256i q, const float *x)
{
    // Widens eight bytes at a time with sign extension; the byte shifts by 8 bring the upper half
    // of each 128-bit part down. The result stays as eight partial sums, so that a row needs just
    // one horizontal add at its end.
    const __m128i q0 = _mm256_castsi256_si128(q);
    const __m128i q1 = _mm256_extracti128_si256(q, 1);
    __m256 s = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(q0)), _mm256_loadu_ps(x));
    s = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(q0, 8))), _mm256_loadu_ps(x + 8), s);
    s = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(q1)), _mm256_loadu_ps(x + 16), s);
    s = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(q1, 8))), _mm256_loadu_ps(x + 24), s);
    return s;
}

// Sum of the 32 inputs of a block as eight partial sums. Formats with an offset m need it, since Σ
// (d·q + m)·x = d·Σ q·x + m·Σ x.
VNT_AVX2 inline __m256 blockSum(const float *x)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(x + 8)),
                         _mm256_add_ps(_mm256_loadu_ps(x + 16), _mm256_loadu_ps(x + 24)));
}

// A block is 34 bytes: a half scale, then 32 signed bytes. The scale is applied per block while
// adding to acc. As in the other block kernels, values past the last whole block are not read.
VNT_AVX2 float rowDotQ8_0(const uint8_t *row, const float *x, int n)
{
    __m256 acc = _mm256_setzero_ps();
    for (int b = 0; b < n / 32; ++b, row += 34, x += 32) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 2));
        acc = _mm256_fmadd_ps(_mm256_set1_ps(loadHalf(row)), blockDot(q, x), acc);
    }
    return hsum(acc);
}

// A block is 18 bytes: a half scale, then 16 bytes of nibbles. Subtracting 8 maps 0..15 to -8..7,
// so a nibble of 0 stands for -8 times the scale.
VNT_AVX2 float rowDotQ4_0(const uint8_t *row, const float *x, int n)
{
    __m256 acc = _mm256_setzero_ps();
    for (int b = 0; b < n / 32; ++b, row += 18, x += 32) {
        const __m256i q = _mm256_sub_epi8(nibbles(row + 2), _mm256_set1_epi8(8));
        acc = _mm256_fmadd_ps(_mm256_set1_ps(loadHalf(row)), blockDot(q, x), acc);
    }
    return hsum(acc);
}

// A block is 20 bytes: half scale, half offset, then the nibbles, used unsigned as 0..15. The
// second multiply-add brings in the offset.
VNT_AVX2 float rowDotQ4_1(const uint8_t *row, const float *x, int n)
{
    __m256 acc = _mm256_setzero_ps();
    for (int b = 0; b < n / 32; ++b, row += 20, x += 32) {
        const __m256i q = nibbles(row + 4);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(loadHalf(row)), blockDot(q, x), acc);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(loadHalf(row + 2)), blockSum(x), acc);
    }
    return hsum(acc);
}

// A block is 22 bytes: a half scale, 32 fifth bits, then the nibbles. Or-ing gives 0..31, and
// subtracting 16 gives -16..15: nibble 3 with its fifth bit set is 19, hence 3.
VNT_AVX2 float rowDotQ5_0(const uint8_t *row, const float *x, int n)
{
    __m256 acc = _mm256_setzero_ps();
    for (int b = 0; b < n / 32; ++b, row += 22, x += 32) {
        uint32_t qh;
        std::memcpy(&qh, row + 2, 4);
        const __m256i q = _mm256_sub_epi8(_mm256_or_si256(nibbles(row + 6), fifthBits(qh)), _mm256_set1_epi8(16));
        acc = _mm256_fmadd_ps(_mm256_set1_ps(loadHalf(row)), blockDot(q, x), acc);
    }
    return hsum(acc);
}

// A block is 24 bytes: half scale, half offset, 32 fifth bits, then the nibbles. The values stay
// unsigned, 0..31, which still fits the signed bytes blockDot expects.
VNT_AVX2 float rowDotQ5_1(const uint8_t *row, const float *x, int n)
{
    __m256 acc = _mm256_setzero_ps();
    for (int b = 0; b < n / 32; ++b, row += 24, x += 32) {
        uint32_t qh;
        std::memcpy(&qh, row + 4, 4);
        const __m256i q = _mm256_or_si256(nibbles(row + 8), fifthBits(qh));
        acc = _mm256_fmadd_ps(_mm256_set1_ps(loadHalf(row)), blockDot(q, x), acc);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(loadHalf(row + 2)), blockSum(x), acc);
    }
    return hsum(acc);
}

VNT_AVX2 void rowToF32F16(const uint8_t *row, float *y, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, loadHalf8(row + 2 * i));
    for (; i < n; ++i)
        y[i] = loadHalf(row + 2 * i);
}

VNT_AVX2 void rowToF32F32(const uint8_t *row, float *y, int n)
{
    std::memcpy(y, row, static_cast<size_t>(n) * 4);
}

VNT_AVX2 void axpyF16Avx(float a, const uint16_t *v, float *y, int n)
{
    const __m256 va = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(va, loadHalf8(v + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * _cvtsh_ss(v[i]);
}

// The rounding mode is given explicitly, so the vector part rounds to nearest even like
// floatToHalf in the tail, and for inputs other than NaN a value converts the same at any
// position.
VNT_AVX2 void toF16Avx(const float *x, uint16_t *y, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        y[i] = floatToHalf(x[i]);
}

// exp for x <= 0 (Cody-Waite reduction, degree-6 polynomial; about 1 ulp).
VNT_AVX2 inline __m256 expNonPositive(__m256 x)
{
    // Remembers the lanes to be set to 0 at the end, before the clamp hides them.
    const __m256 zeroMask = _mm256_cmp_ps(x, _mm256_set1_ps(-87.0f), _CMP_LT_OQ);
    // The clamp keeps the exponent built below valid: at -87, fx is -126 and the exponent field is
    // 1, the smallest of a normal float.
    x = _mm256_max_ps(x, _mm256_set1_ps(-87.0f));
    // Writes exp(x) as 2^fx · exp(r) with r at most about 0.35 in size. For x = -1, fx is -1, r is
    // -0.307, exp(r) is 0.736, and half of that is 0.368.
    __m256 fx = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 is subtracted in two parts. The first has few significant bits, so its product with fx
    // is exact; the second supplies the small remainder.
    __m256 r = _mm256_fnmadd_ps(fx, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(fx, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    // Adds the terms 1 + r last, to the higher terms times r². For x = 0 this gives exactly 1, so
    // the largest entry of a softmax becomes 1 before normalising.
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    // Builds 2^fx by putting fx + 127 straight into the exponent bits.
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(fx), _mm256_set1_epi32(127)), 23);
    const __m256 y = _mm256_mul_ps(p, _mm256_castsi256_ps(e));
    return _mm256_andnot_ps(zeroMask, y);
}

VNT_AVX2 float expShiftedAvx(float *x, int n, float max)
{
    const __m256 vmax = _mm256_set1_ps(max);
    __m256 sum = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // The argument is at most 0 only if max is the true maximum of x. Entries more than 87
        // below it become 0 here, while std::exp in the tail can still return a tiny value.
        const __m256 e = expNonPositive(_mm256_sub_ps(_mm256_loadu_ps(x + i), vmax));
        _mm256_storeu_ps(x + i, e);
        sum = _mm256_add_ps(sum, e);
    }
    float s = hsum(sum);
    for (; i < n; ++i) {
        const float e = x[i] == -std::numeric_limits<float>::infinity() ? 0.0f : std::exp(x[i] - max);
        x[i] = e;
        s += e;
    }
    return s;
}

VNT_AVX2 void softmaxAvx(float *x, int n, float scale)
{
    const __m256 vs = _mm256_set1_ps(scale);
    // Starts at -inf so that for n < 8, where the vector loop does not run, the scalar loop alone
    // decides the maximum.
    __m256 vmax = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(x + i), vs);
        _mm256_storeu_ps(x + i, v);
        vmax = _mm256_max_ps(vmax, v);
    }
    // Folds the eight lane maxima to four, two and one.
    __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(vmax), _mm256_extractf128_ps(vmax, 1));
    m4 = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
    m4 = _mm_max_ss(m4, _mm_movehdup_ps(m4));
    float max = _mm_cvtss_f32(m4);
    for (; i < n; ++i) {
        x[i] *= scale;
        max = std::max(max, x[i]);
    }
    const float inv = 1.0f / expShiftedAvx(x, n, max);
    const __m256 vinv = _mm256_set1_ps(inv);
    for (i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), vinv));
    for (; i < n; ++i)
        x[i] *= inv;
}

VNT_AVX2 void geluAvx(float *x, int n)
{
    const float *table = geluTable();
    const __m256 lo = _mm256_set1_ps(-10.0f), hi = _mm256_set1_ps(10.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m128i h = _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // Zero extension matters: negative halves have the top bit set, and -1 (0xbc00) must
        // become index 48128, not a negative one.
        __m256 g = _mm256_i32gather_ps(table, _mm256_cvtepu16_epi32(h), 4);
        // The gather reads an entry for every lane, including those outside ±10, so the same cuts
        // as in geluScalar are applied afterwards. The entry for -inf is NaN and is cleared to 0
        // by the second mask.
        g = _mm256_blendv_ps(g, v, _mm256_cmp_ps(v, hi, _CMP_GE_OQ));
        g = _mm256_andnot_ps(_mm256_cmp_ps(v, lo, _CMP_LE_OQ), g);
        _mm256_storeu_ps(x + i, g);
    }
    for (; i < n; ++i)
        x[i] = geluScalar(x[i]);
}

Kernels makeAvx2()
{
    // Starts from the portable set so that slots without a vector version, such as rowToF32 for
    // the quantised types, stay filled. It must not call active(), whose own initialisation leads
    // here.
    Kernels k = portable();
    k.rowDot[0] = rowDotF32;
    k.rowDot[1] = rowDotF16;
    k.rowDot[2] = rowDotQ4_0;
    k.rowDot[3] = rowDotQ4_1;
    k.rowDot[6] = rowDotQ5_0;
    k.rowDot[7] = rowDotQ5_1;
    k.rowDot[8] = rowDotQ8_0;
    k.rowToF32[0] = rowToF32F32;
    k.rowToF32[1] = rowToF32F16;
    k.dotF16 = dotF16Avx;
    k.axpyF16 = axpyF16Avx;
    k.toF16 = toF16Avx;
    k.expShifted = expShiftedAvx;
    k.gelu = geluAvx;
    k.softmax = softmaxAvx;
    k.name = "avx2";
    return k;
}

} // namespace

// F16C straight from CPUID: clang's __builtin_cpu_supports does not know that feature name.
static bool hasF16c()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}

const Kernels *avx2Kernels()
{
    // Evaluated once, so later changes to the environment have no effect. The variable counts as
    // set whatever its value, even an empty one.
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && hasF16c()
        && std::getenv("VANTELO_WHISPER_PORTABLE") == nullptr;
    if (!usable)
        return nullptr;
    // Built only after the check has passed; the pointer stays valid until the program ends.
    static const Kernels k = makeAvx2();
    return &k;
}

} // namespace whisper::kernels

#else

namespace whisper::kernels {
// On other architectures the null makes active() choose the portable set.
const Kernels *avx2Kernels()
{
    return nullptr;
}
} // namespace whisper::kernels

#endif
