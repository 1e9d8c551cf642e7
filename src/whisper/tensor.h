#pragma once

#include "whisper/ggml_type.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace whisper {

// A view of one tensor record inside the loaded file image.
struct Tensor {
    std::string name;
    GgmlType type = GgmlType::f32;
    int nDims = 0;
    int64_t ne[4] = {1, 1, 1, 1}; // fastest-varying first
    const uint8_t *data = nullptr;
    size_t bytes = 0;

    int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
    // Seen as a matrix: one row per entry of the slowest dimension.
    int64_t cols() const { return nDims <= 1 ? ne[0] : elements() / ne[nDims - 1]; }
    int64_t rows() const { return nDims <= 1 ? 1 : ne[nDims - 1]; }
    size_t rowBytes() const { return ggmlRowBytes(type, cols()); }
    const uint8_t *row(int64_t r) const { return data + static_cast<size_t>(r) * rowBytes(); }
    const float *f32() const { return reinterpret_cast<const float *>(data); }
};

} // namespace whisper
