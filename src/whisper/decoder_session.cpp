#include "whisper/decoder_session.h"

#include "whisper/attention.h"
#include "whisper/kernels.h"
#include "whisper/matmul.h"
#include "whisper/model.h"
#include "whisper/model_weights.h"
#include "whisper/ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace whisper {

namespace {

// One head of one query row against `len` cached f16 keys and values:
// out = softmax(scale * keys · query) · values.
void attendHead(const kernels::Kernels& kern, const float* query, const uint16_t* keys, const uint16_t* values, int len,
    int headDim, float scale, float* out)
{
    thread_local std::vector<float> scores;
    scores.resize(static_cast<size_t>(len));
    for (int p = 0; p < len; ++p)
        scores[static_cast<size_t>(p)] = kern.dotF16(keys + static_cast<size_t>(p) * headDim, query, headDim);
    kernels::softmax(scores.data(), len, scale);
    std::fill(out, out + headDim, 0.0f);
    for (int p = 0; p < len; ++p)
        kern.axpyF16(scores[static_cast<size_t>(p)], values + static_cast<size_t>(p) * headDim, out, headDim);
}

} // namespace

struct DecoderSession::State {
    // Self-attention cache per layer, f16, [head][position][headDim]; keys pre-scaled.
    std::vector<std::vector<uint16_t>> keys;
    std::vector<std::vector<uint16_t>> values;
    // Activations for the tokens of one step.
    std::vector<float> x, h, q, k, v, att, big, rows;
    // Cross-attention per block of keys: results and unnormalised value sums.
    std::vector<attention::BlockResult> blockResults;
    std::vector<float> blockAcc;
};

DecoderSession::DecoderSession(const WhisperModel& model, ThreadPool& pool)
    : m_model(model)
    , m_pool(pool)
    , m_state(std::make_unique<State>())
{
    const Hparams& hp = model.hparams();
    const size_t cache = static_cast<size_t>(hp.nTextCtx) * hp.nTextState;
    m_state->keys.assign(static_cast<size_t>(hp.nTextLayer), std::vector<uint16_t>(cache));
    m_state->values.assign(static_cast<size_t>(hp.nTextLayer), std::vector<uint16_t>(cache));
}

DecoderSession::~DecoderSession() = default;

void DecoderSession::setEncoderOutput(std::shared_ptr<const EncoderOutput> output)
{
    m_encoded = std::move(output);
    m_nPast = 0;
}

void DecoderSession::truncate(int nPast)
{
    if (nPast < 0 || nPast > m_nPast)
        throw std::invalid_argument("truncate past the end of the cache");
    m_nPast = nPast;
}

int DecoderSession::capacity() const
{
    return m_model.hparams().nTextCtx;
}

bool DecoderSession::step(std::span<const int32_t> tokens, std::vector<float>& logits)
{
    if (tokens.empty())
        throw std::invalid_argument("no tokens to decode");
    const int last = static_cast<int>(tokens.size()) - 1;
    return step(tokens, std::span<const int>(&last, 1), logits);
}

bool DecoderSession::step(std::span<const int32_t> tokens, std::span<const int> rows, std::vector<float>& logits)
{
    const Hparams& hp = m_model.hparams();
    const ModelWeights& w = m_model.weights();
    const int n = static_cast<int>(tokens.size());
    if (n == 0)
        throw std::invalid_argument("no tokens to decode");
    if (!m_encoded || m_encoded->nLayer() != hp.nTextLayer)
        throw std::invalid_argument("no encoder output for this model");
    if (n > hp.nTextCtx - m_nPast)
        throw std::invalid_argument("tokens exceed the text context");
    for (int32_t t : tokens)
        if (t < 0 || t >= hp.nVocab)
            throw std::invalid_argument("token id out of range: " + std::to_string(t));
    for (int r : rows)
        if (r < 0 || r >= n)
            throw std::invalid_argument("logit row out of range");

    const int d = hp.nTextState;
    const int heads = hp.nTextHead;
    const int hd = d / heads;
    const int ctx = hp.nTextCtx;
    const int actx = m_encoded->nCtx();
    const size_t nd = static_cast<size_t>(n) * d;
    State& s = *m_state;
    s.x.resize(nd);
    s.h.resize(nd);
    s.q.resize(nd);
    s.k.resize(nd);
    s.v.resize(nd);
    s.att.resize(nd);
    s.big.resize(nd * 4);
    const int blocks = attention::keyBlocks(actx);
    s.blockResults.resize(static_cast<size_t>(n) * heads * blocks);
    s.blockAcc.resize(s.blockResults.size() * hd);
    const kernels::Kernels& kern = kernels::active();
    const float qkScale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(hd)));

    const Tensor& emb = *w.tokenEmbedding;
    const float* pos = w.decPositional->f32();
    for (int t = 0; t < n; ++t) {
        float* xr = s.x.data() + static_cast<size_t>(t) * d;
        kern.rowToF32[static_cast<int>(emb.type)](emb.row(tokens[static_cast<size_t>(t)]), xr, d);
        const float* pr = pos + static_cast<size_t>(m_nPast + t) * d;
        for (int i = 0; i < d; ++i)
            xr[i] += pr[i];
    }

    for (int layer = 0; layer < hp.nTextLayer; ++layer) {
        const DecoderBlockWeights& blk = w.decoder[static_cast<size_t>(layer)];
        uint16_t* kc = s.keys[static_cast<size_t>(layer)].data();
        uint16_t* vc = s.values[static_cast<size_t>(layer)].data();

        // Causal self-attention through the cache.
        ops::layerNormRows(m_pool, s.x.data(), s.h.data(), n, d, *blk.attn.lnWeight, *blk.attn.lnBias);
        const LinearJob qkv[3] = {{blk.attn.query, blk.attn.queryBias, s.h.data(), s.q.data()},
            {blk.attn.key, nullptr, s.h.data(), s.k.data()}, {blk.attn.value, blk.attn.valueBias, s.h.data(), s.v.data()}};
        linearMany(m_pool, qkv, 3, n);
        for (size_t i = 0; i < nd; ++i) {
            s.q[i] *= qkScale;
            s.k[i] *= qkScale;
        }
        for (int t = 0; t < n; ++t)
            for (int head = 0; head < heads; ++head) {
                const size_t src = static_cast<size_t>(t) * d + head * hd;
                const size_t dst = (static_cast<size_t>(head) * ctx + m_nPast + t) * hd;
                kern.toF16(s.k.data() + src, kc + dst, hd);
                kern.toF16(s.v.data() + src, vc + dst, hd);
            }
        m_pool.parallelFor(heads * n, [&](int item, int) {
            const int head = item % heads, t = item / heads;
            const int len = m_nPast + t + 1;
            attendHead(kern, s.q.data() + static_cast<size_t>(t) * d + head * hd, kc + static_cast<size_t>(head) * ctx * hd,
                vc + static_cast<size_t>(head) * ctx * hd, len, hd, 1.0f, s.att.data() + static_cast<size_t>(t) * d + head * hd);
        });
        linear(m_pool, *blk.attn.out, blk.attn.outBias, s.att.data(), n, s.h.data());
        ops::addInto(m_pool, s.x.data(), s.h.data(), nd);

        // Cross-attention over the encoded window (keys pre-scaled by hd^-1/4).
        ops::layerNormRows(m_pool, s.x.data(), s.h.data(), n, d, *blk.cross.lnWeight, *blk.cross.lnBias);
        linear(m_pool, *blk.cross.query, blk.cross.queryBias, s.h.data(), n, s.q.data());
        const uint16_t* ck = m_encoded->keys(layer);
        const uint16_t* cv = m_encoded->values(layer);
        m_pool.parallelFor(n * heads * blocks, [&](int item, int) {
            const int block = item % blocks, row = item / blocks; // row: token * heads + head
            const int head = row % heads, t = row / heads;
            const int first = block * attention::kKeyBlock;
            const size_t headOffset = static_cast<size_t>(head) * actx * hd;
            s.blockResults[static_cast<size_t>(item)] = attention::attendBlock(kern,
                s.q.data() + static_cast<size_t>(t) * d + head * hd, ck + headOffset, cv + headOffset, first,
                std::min(attention::kKeyBlock, actx - first), hd, qkScale, s.blockAcc.data() + static_cast<size_t>(item) * hd);
        });
        for (int row = 0; row < n * heads; ++row) {
            const int head = row % heads, t = row / heads;
            attention::combineBlocks(s.blockResults.data() + static_cast<size_t>(row) * blocks,
                s.blockAcc.data() + static_cast<size_t>(row) * blocks * hd, blocks, hd,
                s.att.data() + static_cast<size_t>(t) * d + head * hd);
        }
        linear(m_pool, *blk.cross.out, blk.cross.outBias, s.att.data(), n, s.h.data());
        ops::addInto(m_pool, s.x.data(), s.h.data(), nd);

        ops::layerNormRows(m_pool, s.x.data(), s.h.data(), n, d, *blk.mlp.lnWeight, *blk.mlp.lnBias);
        linear(m_pool, *blk.mlp.fc1, blk.mlp.fc1Bias, s.h.data(), n, s.big.data(), Activation::gelu);
        linear(m_pool, *blk.mlp.fc2, blk.mlp.fc2Bias, s.big.data(), n, s.h.data());
        ops::addInto(m_pool, s.x.data(), s.h.data(), nd);

        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            m_nPast = 0;
            return false;
        }
    }

    // Final norm and the tied output projection, only for the rows asked for.
    const int nr = static_cast<int>(rows.size());
    s.rows.resize(static_cast<size_t>(nr) * d);
    for (int i = 0; i < nr; ++i)
        kernels::layerNorm(s.x.data() + static_cast<size_t>(rows[static_cast<size_t>(i)]) * d,
            s.rows.data() + static_cast<size_t>(i) * d, d, w.decLnWeight->f32(), w.decLnBias->f32());
    logits.resize(static_cast<size_t>(nr) * hp.nVocab);
    if (nr > 0)
        linear(m_pool, emb, nullptr, s.rows.data(), nr, logits.data());
    m_nPast += n;
    return true;
}

} // namespace whisper
