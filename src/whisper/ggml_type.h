#pragma once

#include <cstddef>
#include <cstdint>

namespace whisper {

// Tensor element types of model files. Quantised types come in blocks of 32 values.
enum class GgmlType : int32_t {
    f32 = 0,
    f16 = 1,
    q4_0 = 2,
    q4_1 = 3,
    q5_0 = 6,
    q5_1 = 7,
    q8_0 = 8,
};

bool isKnownGgmlType(int32_t id);
const char *ggmlTypeName(GgmlType type);
// Values per block (1 for f32/f16, 32 for the quantised types) and bytes per block.
int ggmlBlockSize(GgmlType type);
int ggmlBlockBytes(GgmlType type);
// Bytes of a row of `n` values; n must be a multiple of the block size.
size_t ggmlRowBytes(GgmlType type, int64_t n);

// Exact dequantisation of `n` values (a multiple of the block size) into f32.
void dequantizeRow(GgmlType type, const void *src, float *dst, int64_t n);

} // namespace whisper
