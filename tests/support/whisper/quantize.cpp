/*
 * Encodes a row of floats as ggml tensor data. quantizeRow copies f32 values, converts f16 values
 * one by one, and cuts other rows into blocks of 32 for the block routines. Each routine derives a
 * scale from its block and appends it as a half, followed by the 32 codes. All of them append to
 * one vector, so the order of calls is the byte order.
 */
#include "support/whisper/quantize.h"

#include "whisper/half.h"

#include <cmath>
#include <cstring>

namespace whisper::fixture {

namespace {

void putU16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}

// Code j shares a byte with code j + 16, the first in the low half: 3 and 10 give 0xA3. A fifth
// bit is masked off here and travels through highBits.
void putNibbles(std::vector<uint8_t> &out, const int *q)
{
    for (int j = 0; j < 16; ++j)
        out.push_back(static_cast<uint8_t>((q[j] & 0x0f) | ((q[j + 16] & 0x0f) << 4)));
}

uint32_t highBits(const int *q)
{
    uint32_t qh = 0;
    for (int j = 0; j < 32; ++j)
        qh |= static_cast<uint32_t>((q[j] >> 4) & 1) << j;
    return qh;
}

// Arithmetic in float32 without contraction, as the reference quantiser does it.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

void blockSymmetric(std::vector<uint8_t> &out, const float *x, int half, bool fiveBit)
{
    float amax = 0.0f, maxv = 0.0f;
    for (int j = 0; j < 32; ++j) {
        if (std::fabs(x[j]) > amax) {
            amax = std::fabs(x[j]);
            maxv = x[j];
        }
    }
    // The value of largest magnitude, sign included, lands on code 0. With half 8 and an extreme
    // of -4, d is 0.5, so -4 gives 0.5, cut to 0, while +4 gives 16.5 and is capped at 15.
    const float d = maxv / static_cast<float>(-half);
    const float id = d != 0.0f ? 1.0f / d : 0.0f;
    int q[32];
    for (int j = 0; j < 32; ++j) {
        const float v = x[j] * id + (static_cast<float>(half) + 0.5f);
        q[j] = std::min(2 * half - 1, static_cast<int>(std::trunc(v)));
    }
    putU16(out, floatToHalf(d));
    if (fiveBit)
        putU32(out, highBits(q));
    putNibbles(out, q);
}

// Maps the block's minimum to code 0 and its maximum to `levels`. From -1 to 2 with 15 levels the
// step is 0.2, so 0 becomes code 5. In a constant block all codes are 0 and the stored minimum
// carries the value.
void blockAffine(std::vector<uint8_t> &out, const float *x, int levels, bool fiveBit)
{
    float lo = x[0], hi = x[0];
    for (int j = 1; j < 32; ++j) {
        lo = std::min(lo, x[j]);
        hi = std::max(hi, x[j]);
    }
    const float d = (hi - lo) / static_cast<float>(levels);
    const float id = d != 0.0f ? 1.0f / d : 0.0f;
    int q[32];
    for (int j = 0; j < 32; ++j) {
        const int v = static_cast<int>(std::trunc((x[j] - lo) * id + 0.5f));
        q[j] = fiveBit ? v : std::min(15, v);
    }
    putU16(out, floatToHalf(d));
    putU16(out, floatToHalf(lo));
    if (fiveBit)
        putU32(out, highBits(q));
    putNibbles(out, q);
}

void blockQ8(std::vector<uint8_t> &out, const float *x)
{
    float amax = 0.0f;
    for (int j = 0; j < 32; ++j)
        amax = std::max(amax, std::fabs(x[j]));
    // A peak of 254 gives a step of 2, so -100 is stored as -50.
    const float d = amax / 127.0f;
    const float id = d != 0.0f ? 1.0f / d : 0.0f;
    putU16(out, floatToHalf(d));
    for (int j = 0; j < 32; ++j)
        out.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::round(x[j] * id))));
}

#pragma GCC pop_options

} // namespace

std::vector<uint8_t> quantizeRow(GgmlType type, const float *values, int64_t n)
{
    std::vector<uint8_t> out;
    out.reserve(ggmlRowBytes(type, n));
    if (type == GgmlType::f32) {
        out.resize(static_cast<size_t>(n) * 4);
        std::memcpy(out.data(), values, out.size());
        return out;
    }
    if (type == GgmlType::f16) {
        for (int64_t i = 0; i < n; ++i)
            putU16(out, floatToHalf(values[i]));
        return out;
    }
    for (int64_t b = 0; b < n / 32; ++b) {
        const float *x = values + b * 32;
        // Bytes per block: q4_0 18, q5_0 22, q4_1 20, q5_1 24, q8_0 34.
        switch (type) {
        case GgmlType::q4_0:
            blockSymmetric(out, x, 8, false);
            break;
        case GgmlType::q5_0:
            blockSymmetric(out, x, 16, true);
            break;
        case GgmlType::q4_1:
            blockAffine(out, x, 15, false);
            break;
        case GgmlType::q5_1:
            blockAffine(out, x, 31, true);
            break;
        case GgmlType::q8_0:
            blockQ8(out, x);
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace whisper::fixture
