#pragma once

#include "whisper/ggml_type.h"

#include <cstdint>
#include <vector>

namespace whisper::fixture {

// Encodes `n` values (a multiple of the block size for quantised types) in `type`, byte for
// byte as the published conversion and quantisation tools do.
std::vector<uint8_t> quantizeRow(GgmlType type, const float *values, int64_t n);

} // namespace whisper::fixture
