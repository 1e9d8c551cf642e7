#pragma once

#include "whisper/tensor.h"

#include <vector>

namespace whisper {

// Attention projections of one block; key has no bias.
struct AttentionWeights {
    const Tensor *query = nullptr;
    const Tensor *queryBias = nullptr;
    const Tensor *key = nullptr;
    const Tensor *value = nullptr;
    const Tensor *valueBias = nullptr;
    const Tensor *out = nullptr;
    const Tensor *outBias = nullptr;
    const Tensor *lnWeight = nullptr;
    const Tensor *lnBias = nullptr;
};

struct MlpWeights {
    const Tensor *fc1 = nullptr; // mlp.0: [4D, D]
    const Tensor *fc1Bias = nullptr;
    const Tensor *fc2 = nullptr; // mlp.2: [D, 4D]
    const Tensor *fc2Bias = nullptr;
    const Tensor *lnWeight = nullptr;
    const Tensor *lnBias = nullptr;
};

struct EncoderBlockWeights {
    AttentionWeights attn;
    MlpWeights mlp;
};

struct DecoderBlockWeights {
    AttentionWeights attn;
    AttentionWeights cross;
    MlpWeights mlp;
};

struct ModelWeights {
    const Tensor *encPositional = nullptr; // [A, D] f32
    const Tensor *conv1 = nullptr; // [D, M, 3]
    const Tensor *conv1Bias = nullptr; // [D, 1] f32
    const Tensor *conv2 = nullptr; // [D, D, 3]
    const Tensor *conv2Bias = nullptr;
    std::vector<EncoderBlockWeights> encoder;
    const Tensor *encLnWeight = nullptr;
    const Tensor *encLnBias = nullptr;

    const Tensor *decPositional = nullptr; // [T, D] f32
    const Tensor *tokenEmbedding = nullptr; // [V, D], also the output projection
    std::vector<DecoderBlockWeights> decoder;
    const Tensor *decLnWeight = nullptr;
    const Tensor *decLnBias = nullptr;
};

} // namespace whisper
