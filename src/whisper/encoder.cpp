/*
 * Turns one window of mel frames into the cross-attention keys and values that the decoder reads.
 * Data passes through two convolutions done as matrix products, the positional embedding, the
 * attention and MLP blocks and a final normalisation, and is then projected once per decoder layer
 * and stored as halves. The working buffers belong to the model and are overwritten by each
 * window, so one lock covers the whole run. The result's memory comes from a pool that both sides
 * share, and it returns there when the output is destroyed.
 */
#include "whisper/encoder.h"

#include "whisper/encoder_scratch.h"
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
#include <new>
#include <stdexcept>

namespace whisper {

namespace {

// Queries handled per work item, which limits a worker's score buffer to 64 rows of ctx floats.
constexpr int kQueryChunk = 64;

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

EncoderOutput::~EncoderOutput()
{
    // Ownership is taken back before anything is tested, so the memory is freed if there is no
    // pool or the pool declines it. The size handed over must equal the one used in take, because
    // the pool compares them.
    CrossMemoryPool::Block block(m_memory);
    if (m_pool && block)
        m_pool->give(std::move(block), m_layerHalves * 2 * static_cast<size_t>(m_nLayer));
}

std::shared_ptr<const EncoderOutput> Encoder::encode(const WhisperModel &model, const Mel &mel, int offset,
                                                     ThreadPool &pool, const std::atomic<bool> *cancel)
{
    const Hparams &hp = model.hparams();
    const ModelWeights &w = model.weights();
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

    EncoderScratch &scratch = model.encoderScratch();
    // One window at a time per model: concurrent callers wait here.
    std::lock_guard<std::mutex> lock(scratch.mutex);
    ProductScratch *products = &scratch.products;
    const kernels::GemmPanelFn panel = kernels::avx512GemmPanel();
    // Every worker's memory at its largest before the first job, whichever items it runs.
    const size_t workers = static_cast<size_t>(pool.threadCount());
    // The lists only grow, so a later call with a smaller thread pool keeps the buffers already
    // made.
    if (scratch.scores.size() < workers) {
        scratch.scores.resize(workers);
        scratch.rows.resize(workers);
    }
    const int textHeadDim = hp.nTextState / hp.nTextHead;
    // The jobs later fetch these buffers with get(0), relying on the sizes requested here.
    for (size_t i = 0; i < workers; ++i) {
        scratch.scores[i].get(static_cast<size_t>(kQueryChunk) * ctx);
        scratch.rows[i].get(static_cast<size_t>(textHeadDim));
    }
    // The widths 3m, 3d and 4d are those of the input rows of conv1, conv2 and the second MLP
    // layer.
    if (panel)
        scratch.products.reserve(pool.threadCount(), std::max({3 * m, 3 * d, 4 * d}));

    // conv1 as a product: column (band·3 + k) of row t holds mel[band][t + k - 1].
    float *cols = scratch.cols.get(std::max(static_cast<size_t>(frames) * m * 3, static_cast<size_t>(ctx) * d * 3));
    // Each item fills its own 50 rows, so workers never write the same memory. The frame count
    // must divide by 50, or the last rows would stay unfilled: 3000 frames make 60 items.
    pool.parallelFor(frames / 50, [&](int item, int) {
        for (int t = item * 50; t < item * 50 + 50; ++t) {
            float *row = cols + static_cast<size_t>(t) * m * 3;
            for (int b = 0; b < m; ++b)
                for (int k = 0; k < 3; ++k) {
                    const int f = t + k - 1;
                    const int src = offset + f;
                    // The window is padded with zeros at its own edges, even where the recording
                    // has a neighbour: at offset 1000, row 0 with k = 0 reads zero and not frame
                    // 999. Frames past the end of the recording are zero too.
                    row[b * 3 + k] = (f < 0 || f >= frames || src >= mel.nLen) ? 0.0f : mel.at(b, src);
                }
        }
    });
    float *h1 = scratch.h1.get(static_cast<size_t>(frames) * d);
    linear(pool, *w.conv1, nullptr, cols, frames, h1, Activation::none, products);
    ops::addBiasGelu(pool, h1, frames, d, w.conv1Bias->f32());
    if (cancelled(cancel))
        return nullptr;

    // conv2, stride 2: column (channel·3 + k) of row t holds h1[2t + k - 1][channel].
    pool.parallelFor(ctx / 50, [&](int item, int) {
        for (int t = item * 50; t < item * 50 + 50; ++t) {
            float *row = cols + static_cast<size_t>(t) * d * 3;
            for (int k = 0; k < 3; ++k) {
                const int f = 2 * t + k - 1;
                if (f < 0 || f >= frames) {
                    for (int c = 0; c < d; ++c)
                        row[c * 3 + k] = 0.0f;
                    continue;
                }
                // Formed only for a frame inside h1: h1 - d would point before the buffer.
                const float *src = h1 + static_cast<size_t>(f) * d;
                for (int c = 0; c < d; ++c)
                    row[c * 3 + k] = src[c];
            }
        }
    });
    const size_t nd = static_cast<size_t>(ctx) * d;
    float *x = scratch.x.get(nd);
    linear(pool, *w.conv2, nullptr, cols, ctx, x, Activation::none, products);
    ops::addBiasGelu(pool, x, ctx, d, w.conv2Bias->f32());
    ops::addInto(pool, x, w.encPositional->f32(), nd);
    if (cancelled(cancel))
        return nullptr;

    float *h = scratch.h.get(nd);
    float *q = scratch.q.get(nd);
    float *k = scratch.k.get(nd);
    float *v = scratch.v.get(nd);
    float *att = scratch.att.get(nd);
    float *big = scratch.big.get(nd * 4);
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    // Rounded up so the remainder gets a chunk: 1500 positions make 24, the last with 28 queries.
    const int queryChunks = (ctx + kQueryChunk - 1) / kQueryChunk;

    // Keys of one layer per head as [dimension][position], the layout the product panels read.
    float *keysT = panel ? scratch.keysT.get(nd) : nullptr;

    for (const EncoderBlockWeights &blk : w.encoder) {
        // The normalised copy goes to h and x stays untouched, as the residual sum below needs it.
        ops::layerNormRows(pool, x, h, ctx, d, *blk.attn.lnWeight, *blk.attn.lnBias);
        linear(pool, *blk.attn.query, blk.attn.queryBias, h, ctx, q, Activation::none, products);
        linear(pool, *blk.attn.key, nullptr, h, ctx, k, Activation::none, products);
        linear(pool, *blk.attn.value, blk.attn.valueBias, h, ctx, v, Activation::none, products);

        if (panel) {
            const int blocks = (ctx + 63) / 64;
            pool.parallelFor(heads * blocks, [&](int item, int) {
                const int head = item / blocks;
                const int p0 = (item % blocks) * 64, p1 = std::min(ctx, p0 + 64);
                // Each head owns hd * ctx floats, and each item writes only the columns p0 to p1
                // of one head, so items do not overlap.
                float *dst = keysT + static_cast<size_t>(head) * hd * ctx;
                for (int p = p0; p < p1; ++p) {
                    const float *src = k + static_cast<size_t>(p) * d + head * hd;
                    for (int i = 0; i < hd; ++i)
                        dst[static_cast<size_t>(i) * ctx + p] = src[i];
                }
            });
        }

        // Full (unmasked) attention over the ctx real positions, one head and query chunk per item.
        pool.parallelFor(heads * queryChunks, [&](int item, int worker) {
            // With 24 chunks per head, item 25 is head 1, queries 64 to 127.
            const int head = item / queryChunks;
            const int r0 = (item % queryChunks) * kQueryChunk, r1 = std::min(ctx, r0 + kQueryChunk);
            float *scores = scratch.scores[static_cast<size_t>(worker)].get(0);
            const int rows = r1 - r0;
            // A head is picked by its column offset and the full row stride d, so nothing is
            // copied. Items write separate rows or columns of att and need no lock.
            const float *qr = q + static_cast<size_t>(r0) * d + head * hd;
            float *out = att + static_cast<size_t>(r0) * d + head * hd;
            if (panel) {
                // The scores are left unscaled here and the softmax applies the scale. The BLAS
                // path below scales inside the product and passes 1 to the softmax, so the scale
                // is applied once either way.
                productPanels(panel, rows, ctx, hd, qr, d, keysT + static_cast<size_t>(head) * hd * ctx, ctx, scores,
                              ctx);
                for (int r = 0; r < rows; ++r)
                    kernels::softmax(scores + static_cast<size_t>(r) * ctx, ctx, scale);
                productPanels(panel, rows, hd, ctx, scores, ctx, v + head * hd, d, out, d);
                return;
            }
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, ctx, hd, scale, qr, d, k + head * hd, d, 0.0f,
                        scores, ctx);
            for (int r = 0; r < rows; ++r)
                kernels::softmax(scores + static_cast<size_t>(r) * ctx, ctx, 1.0f);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, hd, ctx, 1.0f, scores, ctx, v + head * hd, d,
                        0.0f, out, d);
        });
        // h can be overwritten because query, key and value have already been derived from it.
        linear(pool, *blk.attn.out, blk.attn.outBias, att, ctx, h, Activation::none, products);
        ops::addInto(pool, x, h, nd);

        ops::layerNormRows(pool, x, h, ctx, d, *blk.mlp.lnWeight, *blk.mlp.lnBias);
        linear(pool, *blk.mlp.fc1, blk.mlp.fc1Bias, h, ctx, big, Activation::gelu, products);
        linear(pool, *blk.mlp.fc2, blk.mlp.fc2Bias, big, ctx, h, Activation::none, products);
        ops::addInto(pool, x, h, nd);
        if (cancelled(cancel))
            return nullptr;
    }
    // Every decoder layer below reads h, so the loop must leave it alone; it reuses only k and v.
    ops::layerNormRows(pool, x, h, ctx, d, *w.encLnWeight, *w.encLnBias);

    // Cross-attention memory for every decoder layer, stored f16 per head: [head][pos][hd].
    const int td = hp.nTextState;
    const int theads = hp.nTextHead;
    const int thd = td / theads;
    const size_t layerHalves = static_cast<size_t>(ctx) * td;
    auto out = std::make_shared<EncoderOutput>();
    CrossMemoryPool::Block block = scratch.cross->take(layerHalves * 2 * w.decoder.size());
    if (!block)
        throw std::bad_alloc();
    out->m_nCtx = ctx;
    out->m_nLayer = static_cast<int>(w.decoder.size());
    out->m_layerHalves = layerHalves;
    // From here the output owns the block, and an early return or exception hands it back through
    // the destructor. Sharing the pool keeps it alive even if the output outlasts the model.
    out->m_memory = block.release();
    out->m_pool = scratch.cross;
    // This is the fourth root of 1/thd, about 0.354 for 64. Applied to both keys and queries it
    // gives the usual 1/sqrt(64) = 0.125, so the query side must supply the other factor.
    const float kScale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(thd)));
    const auto toF16 = kernels::active().toF16;
    for (size_t layer = 0; layer < w.decoder.size(); ++layer) {
        const DecoderBlockWeights &blk = w.decoder[layer];
        linear(pool, *blk.cross.key, nullptr, h, ctx, k, Activation::none, products);
        linear(pool, *blk.cross.value, blk.cross.valueBias, h, ctx, v, Activation::none, products);
        // A layer takes two consecutive areas, keys then values: layer 2 starts at 4 * layerHalves
        // and its values at 5 * layerHalves.
        uint16_t *keys = out->m_memory + 2 * layer * layerHalves;
        uint16_t *values = keys + layerHalves;
        pool.parallelFor(theads, [&](int head, int worker) {
            float *tmp = scratch.rows[static_cast<size_t>(worker)].get(0);
            for (int p = 0; p < ctx; ++p) {
                const float *kr = k + static_cast<size_t>(p) * td + head * thd;
                for (int i = 0; i < thd; ++i)
                    tmp[i] = kr[i] * kScale;
                // Rows move from position-major to head-major order: head 1, position 2 with 1500
                // positions of 64 values lands at (1500 + 2) * 64 = 96128.
                const size_t dst = (static_cast<size_t>(head) * ctx + p) * thd;
                toF16(tmp, keys + dst, thd);
                // Values are converted unscaled, since the scale belongs to the attention scores
                // alone.
                toF16(v + static_cast<size_t>(p) * td + head * thd, values + dst, thd);
            }
        });
        if (cancelled(cancel))
            return nullptr;
    }
    return out;
}

} // namespace whisper
