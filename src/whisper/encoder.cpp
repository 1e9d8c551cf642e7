#include "whisper/encoder.h"

#include "whisper/kernels.h"
#include "whisper/matmul.h"
#include "whisper/mel.h"
#include "whisper/model.h"
#include "whisper/model_weights.h"
#include "whisper/ops.h"
#include "whisper/thread_pool.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>
#include <stdexcept>

namespace whisper {

namespace {

constexpr int kQueryChunk = 64;

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

std::shared_ptr<const EncoderOutput> Encoder::encode(const WhisperModel& model, const Mel& mel, int offset,
    ThreadPool& pool, const std::atomic<bool>* cancel)
{
    const Hparams& hp = model.hparams();
    const ModelWeights& w = model.weights();
    if (mel.nMel != hp.nMels)
        throw std::invalid_argument("mel band count does not match the model");
    if (offset < 0)
        throw std::invalid_argument("negative mel offset");
    const int frames = kChunkFrames;
    const int ctx = hp.nAudioCtx; // frames / 2
    const int d = hp.nAudioState;
    const int m = hp.nMels;
    const int heads = hp.nAudioHead;
    const int hd = d / heads;

    // conv1 as a product: column (band·3 + k) of row t holds mel[band][t + k - 1].
    std::vector<float> cols(static_cast<size_t>(frames) * m * 3);
    pool.parallelFor(frames / 50, [&](int item, int) {
        for (int t = item * 50; t < item * 50 + 50; ++t) {
            float* row = cols.data() + static_cast<size_t>(t) * m * 3;
            for (int b = 0; b < m; ++b)
                for (int k = 0; k < 3; ++k) {
                    const int f = t + k - 1;
                    const int src = offset + f;
                    row[b * 3 + k] = (f < 0 || f >= frames || src >= mel.nLen) ? 0.0f : mel.at(b, src);
                }
        }
    });
    std::vector<float> h1(static_cast<size_t>(frames) * d);
    linear(pool, *w.conv1, nullptr, cols.data(), frames, h1.data());
    ops::addBiasGelu(pool, h1.data(), frames, d, w.conv1Bias->f32());
    if (cancelled(cancel))
        return nullptr;

    // conv2, stride 2: column (channel·3 + k) of row t holds h1[2t + k - 1][channel].
    cols.assign(static_cast<size_t>(ctx) * d * 3, 0.0f);
    pool.parallelFor(ctx / 50, [&](int item, int) {
        for (int t = item * 50; t < item * 50 + 50; ++t) {
            float* row = cols.data() + static_cast<size_t>(t) * d * 3;
            for (int k = 0; k < 3; ++k) {
                const int f = 2 * t + k - 1;
                if (f < 0 || f >= frames)
                    continue;
                const float* src = h1.data() + static_cast<size_t>(f) * d;
                for (int c = 0; c < d; ++c)
                    row[c * 3 + k] = src[c];
            }
        }
    });
    std::vector<float> x(static_cast<size_t>(ctx) * d);
    linear(pool, *w.conv2, nullptr, cols.data(), ctx, x.data());
    ops::addBiasGelu(pool, x.data(), ctx, d, w.conv2Bias->f32());
    ops::addInto(pool, x.data(), w.encPositional->f32(), x.size());
    h1.clear();
    h1.shrink_to_fit();
    cols.clear();
    cols.shrink_to_fit();
    if (cancelled(cancel))
        return nullptr;

    const size_t nd = static_cast<size_t>(ctx) * d;
    std::vector<float> h(nd), q(nd), k(nd), v(nd), att(nd), big(static_cast<size_t>(ctx) * 4 * d);
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    const int queryChunks = (ctx + kQueryChunk - 1) / kQueryChunk;

    for (const EncoderBlockWeights& blk : w.encoder) {
        ops::layerNormRows(pool, x.data(), h.data(), ctx, d, *blk.attn.lnWeight, *blk.attn.lnBias);
        linear(pool, *blk.attn.query, blk.attn.queryBias, h.data(), ctx, q.data());
        linear(pool, *blk.attn.key, nullptr, h.data(), ctx, k.data());
        linear(pool, *blk.attn.value, blk.attn.valueBias, h.data(), ctx, v.data());

        // Full (unmasked) attention over the ctx real positions, one head and query chunk per item.
        pool.parallelFor(heads * queryChunks, [&](int item, int) {
            const int head = item / queryChunks;
            const int r0 = (item % queryChunks) * kQueryChunk, r1 = std::min(ctx, r0 + kQueryChunk);
            thread_local std::vector<float> scores;
            scores.resize(static_cast<size_t>(kQueryChunk) * ctx);
            const int rows = r1 - r0;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, ctx, hd, scale,
                q.data() + static_cast<size_t>(r0) * d + head * hd, d, k.data() + head * hd, d, 0.0f, scores.data(), ctx);
            for (int r = 0; r < rows; ++r)
                kernels::softmax(scores.data() + static_cast<size_t>(r) * ctx, ctx, 1.0f);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, hd, ctx, 1.0f, scores.data(), ctx,
                v.data() + head * hd, d, 0.0f, att.data() + static_cast<size_t>(r0) * d + head * hd, d);
        });
        linear(pool, *blk.attn.out, blk.attn.outBias, att.data(), ctx, h.data());
        ops::addInto(pool, x.data(), h.data(), nd);

        ops::layerNormRows(pool, x.data(), h.data(), ctx, d, *blk.mlp.lnWeight, *blk.mlp.lnBias);
        linear(pool, *blk.mlp.fc1, nullptr, h.data(), ctx, big.data());
        ops::addBiasGelu(pool, big.data(), ctx, 4 * d, blk.mlp.fc1Bias->f32());
        linear(pool, *blk.mlp.fc2, blk.mlp.fc2Bias, big.data(), ctx, h.data());
        ops::addInto(pool, x.data(), h.data(), nd);
        if (cancelled(cancel))
            return nullptr;
    }
    ops::layerNormRows(pool, x.data(), h.data(), ctx, d, *w.encLnWeight, *w.encLnBias);
    big.clear();
    big.shrink_to_fit();

    // Cross-attention memory for every decoder layer, stored f16 per head: [head][pos][hd].
    auto out = std::make_shared<EncoderOutput>();
    out->m_nCtx = ctx;
    const int td = hp.nTextState;
    const int theads = hp.nTextHead;
    const int thd = td / theads;
    const float kScale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(thd)));
    const auto toF16 = kernels::active().toF16;
    for (const DecoderBlockWeights& blk : w.decoder) {
        linear(pool, *blk.cross.key, nullptr, h.data(), ctx, k.data());
        linear(pool, *blk.cross.value, blk.cross.valueBias, h.data(), ctx, v.data());
        std::vector<uint16_t> keys(static_cast<size_t>(ctx) * td), values(static_cast<size_t>(ctx) * td);
        pool.parallelFor(theads, [&](int head, int) {
            std::vector<float> tmp(static_cast<size_t>(thd));
            for (int p = 0; p < ctx; ++p) {
                const float* kr = k.data() + static_cast<size_t>(p) * td + head * thd;
                for (int i = 0; i < thd; ++i)
                    tmp[static_cast<size_t>(i)] = kr[i] * kScale;
                const size_t dst = (static_cast<size_t>(head) * ctx + p) * thd;
                toF16(tmp.data(), keys.data() + dst, thd);
                toF16(v.data() + static_cast<size_t>(p) * td + head * thd, values.data() + dst, thd);
            }
        });
        out->m_keys.push_back(std::move(keys));
        out->m_values.push_back(std::move(values));
        if (cancelled(cancel))
            return nullptr;
    }
    return out;
}

} // namespace whisper
