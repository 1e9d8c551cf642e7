/*
 * Expands rows of ggml tensor data, plain or quantized, to floats. dequantizeRow handles f32 and
 * f16 itself and otherwise steps through the row in blocks of 32 values, passing each to the
 * decoder for its type. The block sizes in bytes set that step and the row size, so they must
 * agree with the layouts the decoders read.
 */
#include "whisper/ggml_type.h"

#include "whisper/half.h"

#include <cstring>

namespace whisper {

namespace {

// Built byte by byte, low byte first, so the source needs no alignment and the host's byte order
// does not matter.
uint16_t readU16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t *p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // shift into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

// q·d and q·d + m are kept as separate roundings (no fused multiply-add) so the values are
// exactly the products the format defines.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

void dequantQ4_0(const uint8_t *b, float *y)
{
    const float d = halfToFloat(readU16(b));
    const uint8_t *qs = b + 2;
    for (int j = 0; j < 16; ++j) {
        // Low nibbles fill the first half of the block and high nibbles the second. Byte 0xF3 with
        // d = 0.5 gives (3 - 8) * 0.5 = -2.5 at j and (15 - 8) * 0.5 = 3.5 at j + 16.
        y[j] = static_cast<float>((qs[j] & 0x0f) - 8) * d;
        y[j + 16] = static_cast<float>((qs[j] >> 4) - 8) * d;
    }
}

void dequantQ4_1(const uint8_t *b, float *y)
{
    const float d = halfToFloat(readU16(b));
    const float m = halfToFloat(readU16(b + 2));
    const uint8_t *qs = b + 4;
    for (int j = 0; j < 16; ++j) {
        // The nibble stays unsigned and m shifts the range: 3 with d = 0.5 and m = -1 gives 0.5.
        y[j] = static_cast<float>(qs[j] & 0x0f) * d + m;
        y[j + 16] = static_cast<float>(qs[j] >> 4) * d + m;
    }
}

void dequantQ5_0(const uint8_t *b, float *y)
{
    const float d = halfToFloat(readU16(b));
    const uint32_t qh = readU32(b + 2);
    const uint8_t *qs = b + 6;
    for (int j = 0; j < 16; ++j) {
        // The fifth bit comes from qh, bit j for the low nibble and j + 16 for the high one.
        // Nibble 3 becomes 19 when its bit is set, so the value is 3 * d, or -13 * d when clear.
        const int lo = (qs[j] & 0x0f) | static_cast<int>(((qh >> j) & 1u) << 4);
        const int hi = (qs[j] >> 4) | static_cast<int>(((qh >> (j + 16)) & 1u) << 4);
        y[j] = static_cast<float>(lo - 16) * d;
        y[j + 16] = static_cast<float>(hi - 16) * d;
    }
}

void dequantQ5_1(const uint8_t *b, float *y)
{
    const float d = halfToFloat(readU16(b));
    const float m = halfToFloat(readU16(b + 2));
    const uint32_t qh = readU32(b + 4);
    const uint8_t *qs = b + 8;
    for (int j = 0; j < 16; ++j) {
        const int lo = (qs[j] & 0x0f) | static_cast<int>(((qh >> j) & 1u) << 4);
        const int hi = (qs[j] >> 4) | static_cast<int>(((qh >> (j + 16)) & 1u) << 4);
        y[j] = static_cast<float>(lo) * d + m;
        y[j + 16] = static_cast<float>(hi) * d + m;
    }
}

void dequantQ8_0(const uint8_t *b, float *y)
{
    const float d = halfToFloat(readU16(b));
    const int8_t *qs = reinterpret_cast<const int8_t *>(b + 2);
    for (int j = 0; j < 32; ++j)
        y[j] = static_cast<float>(qs[j]) * d;
}

#pragma GCC pop_options

} // namespace

bool isKnownGgmlType(int32_t id)
{
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
        return true;
    default:
        return false;
    }
}

const char *ggmlTypeName(GgmlType type)
{
    switch (type) {
    case GgmlType::f32:
        return "f32";
    case GgmlType::f16:
        return "f16";
    case GgmlType::q4_0:
        return "q4_0";
    case GgmlType::q4_1:
        return "q4_1";
    case GgmlType::q5_0:
        return "q5_0";
    case GgmlType::q5_1:
        return "q5_1";
    case GgmlType::q8_0:
        return "q8_0";
    }
    return "?";
}

int ggmlBlockSize(GgmlType type)
{
    return type == GgmlType::f32 || type == GgmlType::f16 ? 1 : 32;
}

int ggmlBlockBytes(GgmlType type)
{
    // The quantized sizes add up the fields: q5_1 has 2 + 2 bytes for d and m, 4 for the high bits
    // and 16 for the nibbles, 24 in all.
    switch (type) {
    case GgmlType::f32:
        return 4;
    case GgmlType::f16:
        return 2;
    case GgmlType::q4_0:
        return 18;
    case GgmlType::q4_1:
        return 20;
    case GgmlType::q5_0:
        return 22;
    case GgmlType::q5_1:
        return 24;
    case GgmlType::q8_0:
        return 34;
    }
    return 0;
}

size_t ggmlRowBytes(GgmlType type, int64_t n)
{
    // The division drops a partial block, so n should be a multiple of the block size: 64 values
    // of q5_0 take 2 * 22 = 44 bytes.
    return static_cast<size_t>(n / ggmlBlockSize(type)) * static_cast<size_t>(ggmlBlockBytes(type));
}

void dequantizeRow(GgmlType type, const void *src, float *dst, int64_t n)
{
    const auto *p = static_cast<const uint8_t *>(src);
    switch (type) {
    case GgmlType::f32:
        std::memcpy(dst, p, static_cast<size_t>(n) * 4);
        return;
    case GgmlType::f16:
        for (int64_t i = 0; i < n; ++i)
            dst[i] = halfToFloat(readU16(p + 2 * i));
        return;
    default:
        break;
    }
    const int bytes = ggmlBlockBytes(type);
    // Only whole blocks are expanded; for n = 40 the last 8 floats of dst stay unwritten.
    for (int64_t b = 0; b < n / 32; ++b, p += bytes, dst += 32) {
        switch (type) {
        case GgmlType::q4_0:
            dequantQ4_0(p, dst);
            break;
        case GgmlType::q4_1:
            dequantQ4_1(p, dst);
            break;
        case GgmlType::q5_0:
            dequantQ5_0(p, dst);
            break;
        case GgmlType::q5_1:
            dequantQ5_1(p, dst);
            break;
        case GgmlType::q8_0:
            dequantQ8_0(p, dst);
            break;
        default:
            break;
        }
    }
}

} // namespace whisper
