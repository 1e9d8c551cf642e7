#pragma once

#include <cstdint>

namespace whisper::kernels {
struct Kernels;
}

// Attention of one query row over many cached f16 keys and values, split into fixed blocks of
// keys so that the blocks of every head can run on different threads. Each block keeps its
// own softmax maximum and sum; combining rescales them to the overall maximum. The blocking
// depends only on the number of keys, never on the thread count, so results are the same
// with any number of threads.
namespace whisper::attention {

// A 30 s window's 1500 keys make four blocks: enough to keep every thread busy with a few
// heads, few enough that claiming them costs little.
constexpr int kKeyBlock = 376;

inline int keyBlocks(int keys)
{
    return (keys + kKeyBlock - 1) / kKeyBlock;
}

// What one block leaves for the combination.
struct BlockResult {
    float max; // largest scaled score of the block
    float sum; // Σ exp(score - max)
};

// Keys [first, first + count) (count <= kKeyBlock) of one head, rows of headDim values:
// acc = Σ exp(scale · key·query - max) · value, unnormalised.
BlockResult attendBlock(const kernels::Kernels &kern, const float *query, const uint16_t *keys, const uint16_t *values,
                        int first, int count, int headDim, float scale, float *acc);

// out = the softmax-weighted sum of values over all blocks of one head, from their results
// and accumulators (headDim values each, one after another), combined in block order.
void combineBlocks(const BlockResult *blocks, const float *acc, int count, int headDim, float *out);

} // namespace whisper::attention
