/*
 * Runs the text decoder for one sequence: step() checks its input, writes token plus position
 * embeddings into s.x, and hands over to stepFew or stepMany by the number of tokens. Both take
 * s.x through the layers, adding the results of self-attention over the cache, cross-attention
 * over the encoder output and a two-layer perceptron, and then project the requested rows to
 * logits. The buffers in State are shared by all stages and reused from layer to layer, so the
 * order of stages matters. m_nPast says how much of the cache is valid and moves forward only when
 * a step has finished.
 */
#include "whisper/decoder_session.h"

#include "whisper/attention.h"
#include "whisper/kernels.h"
#include "whisper/matmul.h"
#include "whisper/model.h"
#include "whisper/model_weights.h"
#include "whisper/ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace whisper {

namespace {

// One head of one query row against `len` cached f16 keys and values:
// out = softmax(scale * keys · query) · values.
void attendHead(const kernels::Kernels &kern, const float *query, const uint16_t *keys, const uint16_t *values, int len,
                int headDim, float scale, float *out)
{
    // Heads run on several pool threads at once, so each thread has its own buffer, which also
    // keeps its capacity between calls.
    thread_local std::vector<float> scores;
    scores.resize(static_cast<size_t>(len));
    for (int p = 0; p < len; ++p)
        scores[static_cast<size_t>(p)] = kern.dotF16(keys + static_cast<size_t>(p) * headDim, query, headDim);
    // Callers here pass a scale of 1, because the queries and the cached keys were both scaled
    // beforehand.
    kernels::softmax(scores.data(), len, scale);
    std::fill(out, out + headDim, 0.0f);
    for (int p = 0; p < len; ++p)
        kern.axpyF16(scores[static_cast<size_t>(p)], values + static_cast<size_t>(p) * headDim, out, headDim);
}

// Rows of tokens up to which a step runs as one job of phases, the products through the
// dot-product kernels (as linear() does for so few rows).
constexpr int kFewRows = 4;

// y[t][o] = W[o] · x[t] + bias[o] (then GELU) for the t < n rows of x, in chunks of output
// rows: the same chunks and per-value arithmetic as linear() for a few rows.
struct Product {
    // These pointers are borrowed: the tensors and buffers must outlive the product, and the
    // buffers must not be resized once it is made.
    const Tensor *w = nullptr;
    const float *bias = nullptr;
    const float *x = nullptr;
    float *y = nullptr;
    bool gelu = false;
    // Columns and rows of w, output rows per item, and the number of items that cover all output
    // rows.
    int in = 0, out = 0, chunk = 0, items = 0;
};

Product makeProduct(const Tensor &w, const Tensor *bias, const float *x, float *y, int threads, bool gelu = false)
{
    Product p;
    p.w = &w;
    p.bias = bias ? bias->f32() : nullptr;
    p.x = x;
    p.y = y;
    p.gelu = gelu;
    p.in = static_cast<int>(w.cols());
    p.out = static_cast<int>(w.rows());
    // Aims at about four items per thread but at least 16 rows each. With 8 threads, 1280 rows
    // give chunks of 40 and 32 items; 384 rows would give 12, so the floor of 16 applies and there
    // are 24 items.
    p.chunk = std::max(16, (p.out + threads * 4 - 1) / (threads * 4));
    p.items = (p.out + p.chunk - 1) / p.chunk;
    return p;
}

// Output rows o0..o1 of a product.
void runProductRows(const kernels::Kernels &k, const Product &p, int o0, int o1, int n)
{
    const auto dot = k.rowDot[static_cast<int>(p.w->type)];
    // Each weight row is applied to all n tokens before the next row is read. Writes stay within
    // columns o0..o1 of y, so different ranges can run at the same time.
    for (int o = o0; o < o1; ++o) {
        const uint8_t *row = p.w->row(o);
        for (int t = 0; t < n; ++t) {
            const float v = dot(row, p.x + static_cast<size_t>(t) * p.in, p.in);
            p.y[static_cast<size_t>(t) * p.out + o] = p.bias ? v + p.bias[o] : v;
        }
    }
    // Covers only this call's output range; the rest of the row may still be being written by
    // other items.
    if (p.gelu)
        for (int t = 0; t < n; ++t)
            k.gelu(p.y + static_cast<size_t>(t) * p.out + o0, o1 - o0);
}

void runProduct(const kernels::Kernels &k, const Product &p, int item, int n)
{
    // The last chunk may be short: 500 rows in chunks of 16 end with item 31 covering rows 496 to
    // 500.
    const int o0 = item * p.chunk;
    runProductRows(k, p, o0, std::min(p.out, o0 + p.chunk), n);
}

// Waits until another item of the same phase has brought `counter` to zero (see release()).
// That item was claimed earlier and is running, so this ends; on a busy machine the wait
// sleeps instead of taking the processor from it.
void waitForZero(std::atomic<int> &counter)
{
    int polls = 0;
    // The acquire load pairs with the decrements in release(), so once zero is seen the rows
    // written by all the releasing items are visible.
    for (int seen; (seen = counter.load(std::memory_order_acquire)) != 0;) {
        if (++polls < 1000) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            // Sleeps only if the counter still equals the value just read, so a decrement between
            // the load and this call is not lost. The loop then checks again for zero.
            counter.wait(seen, std::memory_order_acquire);
        }
    }
}

// Must be called after the item's writes, since it is what publishes them to waitForZero().
void release(std::atomic<int> &counter)
{
    // fetch_sub returns the old value, so 1 means this call reached zero. Several items can be
    // waiting on one head, hence notify_all.
    if (counter.fetch_sub(1, std::memory_order_release) == 1)
        counter.notify_all();
}

// The phases of each layer. Within a phase, an attention item waits only for the projection
// rows of its own head; a residual and layer norm that needs a whole product is done by the
// item that finishes that product last, so it costs no phase of its own.
enum class Stage { selfAttention, selfOut, crossAttention, crossOut, fc1, fc2, logits };

struct PhasePlan {
    Stage stage;
    // Equals the number of layers for the final logits phase, which belongs to no layer.
    int layer;
};

} // namespace

// Working memory that lives across steps. Only the keys and values carry meaning from one step to
// the next; the other buffers are refilled and keep their allocation.
struct DecoderSession::State {
    // Self-attention cache per layer, f16, [head][position][headDim]; keys pre-scaled.
    std::vector<std::vector<uint16_t>> keys;
    // Same layout as keys, but stored without scaling.
    std::vector<std::vector<uint16_t>> values;
    // Activations for the tokens of one step.
    std::vector<float> x, h, q, k, v, att, big, rows;
    // Cross-attention per block of keys: results and unnormalised value sums.
    std::vector<attention::BlockResult> blockResults;
    // One run of headDim floats for each entry of blockResults, under the same index.
    std::vector<float> blockAcc;
    // The plan of a few-token step, kept between steps.
    std::vector<PhasePlan> plan;
    // Items in each phase, index for index with plan; this is what the pool is given.
    std::vector<int> counts;
    std::vector<Product> products;
    // Items still running per phase, then per layer, token and head of cross-attention blocks.
    std::unique_ptr<std::atomic<int>[]> pending;
    // Atomics cannot be moved, so the array is replaced as a whole when more counters are needed
    // and is otherwise reused.
    size_t pendingCapacity = 0;
};

DecoderSession::DecoderSession(const WhisperModel &model, ThreadPool &pool)
    : m_model(model)
    , m_pool(pool)
    , m_state(std::make_unique<State>())
{
    const Hparams &hp = model.hparams();
    // Room for the full context is taken at once, so the cache is never reallocated while a
    // sequence grows.
    const size_t cache = static_cast<size_t>(hp.nTextCtx) * hp.nTextState;
    m_state->keys.assign(static_cast<size_t>(hp.nTextLayer), std::vector<uint16_t>(cache));
    m_state->values.assign(static_cast<size_t>(hp.nTextLayer), std::vector<uint16_t>(cache));
}

DecoderSession::~DecoderSession() = default;

// Shares ownership of the output, so its keys and values stay alive for as long as steps may read
// them.
void DecoderSession::setEncoderOutput(std::shared_ptr<const EncoderOutput> output)
{
    m_encoded = std::move(output);
    // Only the position is reset. Old cache rows stay in memory but are overwritten before
    // attention reaches them, because it reads no further than the token being decoded.
    m_nPast = 0;
}

void DecoderSession::truncate(int nPast)
{
    // Passing the current position is allowed and changes nothing. After truncate(4) the next
    // token is written at position 4.
    if (nPast < 0 || nPast > m_nPast)
        throw std::invalid_argument("truncate past the end of the cache");
    m_nPast = nPast;
}

int DecoderSession::capacity() const
{
    return m_model.hparams().nTextCtx;
}

bool DecoderSession::step(std::span<const int32_t> tokens, std::vector<float> &logits)
{
    // Has to come before the index below, which would be -1 for an empty span.
    if (tokens.empty())
        throw std::invalid_argument("no tokens to decode");
    const int last = static_cast<int>(tokens.size()) - 1;
    return step(tokens, std::span<const int>(&last, 1), logits);
}

// All checks come before any buffer or position is touched, so a rejected call leaves the session
// as it was. An empty rows span is accepted: the tokens still enter the cache and logits ends up
// empty.
bool DecoderSession::step(std::span<const int32_t> tokens, std::span<const int> rows, std::vector<float> &logits)
{
    const Hparams &hp = m_model.hparams();
    const ModelWeights &w = m_model.weights();
    const int n = static_cast<int>(tokens.size());
    if (n == 0)
        throw std::invalid_argument("no tokens to decode");
    if (!m_encoded || m_encoded->nLayer() != hp.nTextLayer)
        throw std::invalid_argument("no encoder output for this model");
    // With a context of 448 and 440 positions used, up to 8 tokens still fit.
    if (n > hp.nTextCtx - m_nPast)
        throw std::invalid_argument("tokens exceed the text context");
    // Ids index rows of the embedding matrix directly, so the range must be checked here.
    for (int32_t t : tokens)
        if (t < 0 || t >= hp.nVocab)
            throw std::invalid_argument("token id out of range: " + std::to_string(t));
    for (int r : rows)
        if (r < 0 || r >= n)
            throw std::invalid_argument("logit row out of range");

    const int d = hp.nTextState;
    const int heads = hp.nTextHead;
    const int hd = d / heads;
    const size_t nd = static_cast<size_t>(n) * d;
    State &s = *m_state;
    // Sizing happens before the step functions run, because stepFew keeps raw pointers into these
    // buffers.
    s.x.resize(nd);
    s.h.resize(nd);
    s.q.resize(nd);
    s.k.resize(nd);
    s.v.resize(nd);
    s.att.resize(nd);
    // Holds the output of fc1, which is four times as wide as the model state.
    s.big.resize(nd * 4);
    // One entry per token, head and block. 1500 encoder positions make (1500 + 375) / 376 = 4
    // blocks, so 2 tokens with 6 heads need 48 entries.
    s.blockResults.resize(static_cast<size_t>(n) * heads * attention::keyBlocks(m_encoded->nCtx()));
    s.blockAcc.resize(s.blockResults.size() * hd);
    const kernels::Kernels &kern = kernels::active();

    const Tensor &emb = *w.tokenEmbedding;
    const float *pos = w.decPositional->f32();
    for (int t = 0; t < n; ++t) {
        float *xr = s.x.data() + static_cast<size_t>(t) * d;
        // The embedding may be stored in another number format; the kernel for its type expands
        // the row to floats.
        kern.rowToF32[static_cast<int>(emb.type)](emb.row(tokens[static_cast<size_t>(t)]), xr, d);
        // Positions continue from the cache: token 2 of a step that starts at 10 uses position 12.
        const float *pr = pos + static_cast<size_t>(m_nPast + t) * d;
        for (int i = 0; i < d; ++i)
            xr[i] += pr[i];
    }

    return n <= kFewRows ? stepFew(n, rows, logits) : stepMany(n, rows, logits);
}

// Lays out the whole step as a list of phases and runs it in one pool job, instead of starting a
// job for each operation. Inside a phase, counters say when a head's inputs are ready and which
// item finishes last; that last item does the serial work between phases.
bool DecoderSession::stepFew(int n, std::span<const int> rows, std::vector<float> &logits)
{
    const Hparams &hp = m_model.hparams();
    const ModelWeights &w = m_model.weights();
    const int d = hp.nTextState;
    const int heads = hp.nTextHead;
    const int hd = d / heads;
    const int ctx = hp.nTextCtx;
    const int actx = m_encoded->nCtx();
    const int layers = hp.nTextLayer;
    const int blocks = attention::keyBlocks(actx);
    const int nr = static_cast<int>(rows.size());
    const size_t nd = static_cast<size_t>(n) * d;
    State &s = *m_state;
    const kernels::Kernels &kern = kernels::active();
    // The fourth root is split between query and key, so their product is scaled by 1/sqrt(hd).
    // For hd = 64 each side gets about 0.354, and together 1/8.
    const float qkScale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(hd)));
    const int threads = m_pool.threadCount();
    // Both buffers must have their final size before the projection below stores their addresses.
    s.rows.resize(static_cast<size_t>(nr) * d);
    logits.resize(static_cast<size_t>(nr) * hp.nVocab);

    // Products of each layer: query, key, value, self out, cross query, cross out, fc1, fc2.
    constexpr int kPerLayer = 8;
    // The order of the pushes is the numbering used by product(layer, which) later, so the two
    // must change together.
    s.products.clear();
    for (int layer = 0; layer < layers; ++layer) {
        const DecoderBlockWeights &blk = w.decoder[static_cast<size_t>(layer)];
        s.products.push_back(makeProduct(*blk.attn.query, blk.attn.queryBias, s.h.data(), s.q.data(), threads));
        s.products.push_back(makeProduct(*blk.attn.key, nullptr, s.h.data(), s.k.data(), threads));
        s.products.push_back(makeProduct(*blk.attn.value, blk.attn.valueBias, s.h.data(), s.v.data(), threads));
        // Overwrites s.h, which the query, key and value products read. This works because it runs
        // in a later phase, after they are done.
        s.products.push_back(makeProduct(*blk.attn.out, blk.attn.outBias, s.att.data(), s.h.data(), threads));
        s.products.push_back(makeProduct(*blk.cross.query, blk.cross.queryBias, s.h.data(), s.q.data(), threads));
        s.products.push_back(makeProduct(*blk.cross.out, blk.cross.outBias, s.att.data(), s.h.data(), threads));
        s.products.push_back(makeProduct(*blk.mlp.fc1, blk.mlp.fc1Bias, s.h.data(), s.big.data(), threads, true));
        s.products.push_back(makeProduct(*blk.mlp.fc2, blk.mlp.fc2Bias, s.big.data(), s.h.data(), threads));
    }
    // The token embedding doubles as the output matrix, so there is one output row per vocabulary
    // entry.
    const Product projection = makeProduct(*w.tokenEmbedding, nullptr, s.rows.data(), logits.data(), threads);
    auto product = [&](int layer, int which) -> const Product & {
        return s.products[static_cast<size_t>(layer * kPerLayer + which)];
    };

    s.plan.clear();
    s.counts.clear();
    auto add = [&](Stage stage, int layer, int items) {
        s.plan.push_back({stage, layer});
        s.counts.push_back(items);
    };
    // With 6 heads, self-attention has 18 projection items and 6 attention items. With 2 tokens
    // and 4 blocks, cross-attention has 6 + 48 = 54. Projections come first in each phase, so
    // those an attention item waits for have been claimed before it.
    for (int layer = 0; layer < layers; ++layer) {
        // Query, key and value rows of each head, then each head's attention.
        add(Stage::selfAttention, layer, 3 * heads + heads);
        add(Stage::selfOut, layer, product(layer, 3).items);
        // Cross query rows of each head, then the blocks of keys of every token and head.
        add(Stage::crossAttention, layer, heads + n * heads * blocks);
        add(Stage::crossOut, layer, product(layer, 5).items);
        add(Stage::fc1, layer, product(layer, 6).items);
        add(Stage::fc2, layer, product(layer, 7).items);
    }
    add(Stage::logits, layers, nr > 0 ? projection.items : 0);

    // Counters: items left per phase; blocks left per layer, token and head; projections left
    // per layer and head for self-attention (three) and cross-attention (one).
    const size_t phases = s.plan.size();
    const size_t headRows = static_cast<size_t>(n) * heads;
    // The groups lie one after another in a single array. For 2 layers, 6 heads and 1 token there
    // are 13 phase counters, then 12 for combining from 13, 12 for self-attention from 25 and 12
    // for cross-attention from 37, 49 in all.
    const size_t combineBase = phases;
    const size_t selfBase = combineBase + static_cast<size_t>(layers) * headRows;
    const size_t crossBase = selfBase + static_cast<size_t>(layers) * heads;
    const size_t counters = crossBase + static_cast<size_t>(layers) * heads;
    if (counters > s.pendingCapacity) {
        s.pending = std::make_unique<std::atomic<int>[]>(counters);
        s.pendingCapacity = counters;
    }
    // Relaxed stores are enough because the job that reads the counters has not started yet.
    for (size_t p = 0; p < phases; ++p)
        s.pending[p].store(s.counts[p], std::memory_order_relaxed);
    for (size_t i = combineBase; i < selfBase; ++i)
        s.pending[i].store(blocks, std::memory_order_relaxed);
    for (size_t i = selfBase; i < crossBase; ++i)
        s.pending[i].store(3, std::memory_order_relaxed);
    for (size_t i = crossBase; i < counters; ++i)
        s.pending[i].store(1, std::memory_order_relaxed);
    // True for the one caller that brings the counter to zero; it sees every other's writes.
    auto lastOf = [&](size_t counter) { return s.pending[counter].fetch_sub(1, std::memory_order_acq_rel) == 1; };

    // Written only by the item that finishes a layer's last product; read after the next phase starts.
    bool cancelled = false;
    auto addInto = [&](float *x, const float *y) {
        for (size_t i = 0; i < nd; ++i)
            x[i] += y[i];
    };
    // Reads the running state s.x and leaves its normalised copy in s.h, the input of the next
    // products.
    auto norm = [&](const Tensor &weight, const Tensor &bias) {
        for (int t = 0; t < n; ++t)
            kernels::layerNorm(s.x.data() + static_cast<size_t>(t) * d, s.h.data() + static_cast<size_t>(t) * d, d,
                               weight.f32(), bias.f32());
    };
    // The first layer has no earlier phase whose last item could prepare its input, so it is done
    // here before the job starts.
    norm(*w.decoder[0].attn.lnWeight, *w.decoder[0].attn.lnBias);

    m_pool.parallelPhases(s.counts, [&](int phase, int item, int) {
        // After a cancel the remaining items return at once. None of them reaches a wait, so
        // counters that are never brought down do no harm.
        if (cancelled)
            return;
        const PhasePlan plan = s.plan[static_cast<size_t>(phase)];
        const int layer = plan.layer;
        const DecoderBlockWeights *blk = layer < layers ? &w.decoder[static_cast<size_t>(layer)] : nullptr;
        switch (plan.stage) {
        case Stage::selfAttention: {
            const size_t ready = selfBase + static_cast<size_t>(layer) * heads;
            if (item < 3 * heads) {
                // Three consecutive items serve one head: item 7 is head 2, product 1 (key), and
                // with hd = 64 it fills output rows 128 to 192.
                const int head = item / 3;
                runProductRows(kern, product(layer, item % 3), head * hd, (head + 1) * hd, n);
                release(s.pending[ready + static_cast<size_t>(head)]);
                break;
            }
            // One head: its share of the new keys and values into the cache, then attention
            // of each new token over the cache up to itself.
            const int head = item - 3 * heads;
            waitForZero(s.pending[ready + static_cast<size_t>(head)]);
            uint16_t *kc = s.keys[static_cast<size_t>(layer)].data() + static_cast<size_t>(head) * ctx * hd;
            uint16_t *vc = s.values[static_cast<size_t>(layer)].data() + static_cast<size_t>(head) * ctx * hd;
            for (int t = 0; t < n; ++t) {
                const size_t src = static_cast<size_t>(t) * d + static_cast<size_t>(head) * hd;
                for (int i = 0; i < hd; ++i) {
                    // Scaled in place on this head's slice only, and before the conversion, so the
                    // cache receives keys that are already scaled.
                    s.q[src + i] *= qkScale;
                    s.k[src + i] *= qkScale;
                }
                const size_t dst = static_cast<size_t>(m_nPast + t) * hd;
                kern.toF16(s.k.data() + src, kc + dst, hd);
                kern.toF16(s.v.data() + src, vc + dst, hd);
            }
            // Starts after all new keys of the head are stored. The length m_nPast + t + 1 hides
            // later tokens: with 10 cached positions, token 1 sees 12 rows, its own included.
            for (int t = 0; t < n; ++t) {
                const size_t at = static_cast<size_t>(t) * d + static_cast<size_t>(head) * hd;
                attendHead(kern, s.q.data() + at, kc, vc, m_nPast + t + 1, hd, 1.0f, s.att.data() + at);
            }
            break;
        }
        case Stage::selfOut:
            runProduct(kern, product(layer, 3), item, n);
            // The last item sees the complete product in s.h. It must add it to s.x first, because
            // the norm then overwrites s.h.
            if (lastOf(static_cast<size_t>(phase))) {
                addInto(s.x.data(), s.h.data());
                norm(*blk->cross.lnWeight, *blk->cross.lnBias);
            }
            break;
        case Stage::crossAttention: {
            const size_t ready = crossBase + static_cast<size_t>(layer) * heads;
            if (item < heads) {
                runProductRows(kern, product(layer, 4), item * hd, (item + 1) * hd, n);
                release(s.pending[ready + static_cast<size_t>(item)]);
                break;
            }
            // From here item counts blocks only and indexes blockResults. With 4 blocks and 6
            // heads, item 30 is block 2 of row 7, which is token 1, head 1.
            item -= heads;
            const int block = item % blocks, row = item / blocks; // row: token * heads + head
            const int head = row % heads, t = row / heads;
            waitForZero(s.pending[ready + static_cast<size_t>(head)]);
            // The last block takes what is left: of 1500 positions, block 3 starts at 1128 and has
            // 372.
            const int first = block * attention::kKeyBlock;
            const size_t headOffset = static_cast<size_t>(head) * actx * hd;
            // The blocks of one token and head lie next to each other, so combineBlocks can read
            // them as one run.
            const size_t firstOfRow = static_cast<size_t>(row) * blocks;
            // The query was not scaled in s.q here, so its share of the scaling goes in as the
            // scale argument; the encoder keys already carry theirs.
            s.blockResults[static_cast<size_t>(item)] = attention::attendBlock(
                kern, s.q.data() + static_cast<size_t>(t) * d + head * hd, m_encoded->keys(layer) + headOffset,
                m_encoded->values(layer) + headOffset, first, std::min(attention::kKeyBlock, actx - first), hd, qkScale,
                s.blockAcc.data() + static_cast<size_t>(item) * hd);
            // The last block of a head combines them all (always in block order).
            if (lastOf(combineBase + static_cast<size_t>(layer) * headRows + static_cast<size_t>(row)))
                attention::combineBlocks(s.blockResults.data() + firstOfRow, s.blockAcc.data() + firstOfRow * hd,
                                         blocks, hd, s.att.data() + static_cast<size_t>(t) * d + head * hd);
            break;
        }
        case Stage::crossOut:
            runProduct(kern, product(layer, 5), item, n);
            if (lastOf(static_cast<size_t>(phase))) {
                addInto(s.x.data(), s.h.data());
                norm(*blk->mlp.lnWeight, *blk->mlp.lnBias);
            }
            break;
        case Stage::fc1:
            // Needs no last-item work, as fc2 reads s.big directly in the next phase.
            runProduct(kern, product(layer, 6), item, n);
            break;
        case Stage::fc2:
            runProduct(kern, product(layer, 7), item, n);
            if (lastOf(static_cast<size_t>(phase))) {
                addInto(s.x.data(), s.h.data());
                // Looked at once per layer, after its last product, so a cancel takes effect at a
                // layer boundary. Relaxed order is enough, since no other data is passed along
                // with the flag.
                if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
                    cancelled = true;
                } else if (layer + 1 < layers) {
                    // Prepares the input of the next layer's query, key and value products, which
                    // start with the next phase.
                    const DecoderBlockWeights &next = w.decoder[static_cast<size_t>(layer + 1)];
                    norm(*next.attn.lnWeight, *next.attn.lnBias);
                } else {
                    // Final norm for the rows asked for; the tied output projection follows.
                    for (int i = 0; i < nr; ++i)
                        kernels::layerNorm(s.x.data() + static_cast<size_t>(rows[static_cast<size_t>(i)]) * d,
                                           s.rows.data() + static_cast<size_t>(i) * d, d, w.decLnWeight->f32(),
                                           w.decLnBias->f32());
                }
            }
            break;
        case Stage::logits:
            // Here the row count is nr, the rows asked for, not the n tokens of the step.
            runProduct(kern, projection, item, nr);
            break;
        }
    });
    if (cancelled) {
        // Some layers may already have stored the new tokens and others not, so the whole sequence
        // has to be fed again from position 0.
        m_nPast = 0;
        return false;
    }
    // Moved only now because every item of the job computes its cache offsets from the old value.
    m_nPast += n;
    return true;
}

// Runs each operation as its own pool call that finishes before the next begins, so it needs no
// counters between items. It fills the same cache layout as stepFew, and the two can alternate
// within a sequence.
bool DecoderSession::stepMany(int n, std::span<const int> rows, std::vector<float> &logits)
{
    const Hparams &hp = m_model.hparams();
    const ModelWeights &w = m_model.weights();
    const int d = hp.nTextState;
    const int heads = hp.nTextHead;
    const int hd = d / heads;
    const int ctx = hp.nTextCtx;
    const int actx = m_encoded->nCtx();
    const size_t nd = static_cast<size_t>(n) * d;
    const int blocks = attention::keyBlocks(actx);
    State &s = *m_state;
    const kernels::Kernels &kern = kernels::active();
    const float qkScale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(hd)));
    const Tensor &emb = *w.tokenEmbedding;

    for (int layer = 0; layer < hp.nTextLayer; ++layer) {
        const DecoderBlockWeights &blk = w.decoder[static_cast<size_t>(layer)];
        uint16_t *kc = s.keys[static_cast<size_t>(layer)].data();
        uint16_t *vc = s.values[static_cast<size_t>(layer)].data();

        // Causal self-attention through the cache.
        ops::layerNormRows(m_pool, s.x.data(), s.h.data(), n, d, *blk.attn.lnWeight, *blk.attn.lnBias);
        // The three products share the input s.h and write to separate buffers, so they can go to
        // the pool together.
        const LinearJob qkv[3] = {{blk.attn.query, blk.attn.queryBias, s.h.data(), s.q.data()},
                                  {blk.attn.key, nullptr, s.h.data(), s.k.data()},
                                  {blk.attn.value, blk.attn.valueBias, s.h.data(), s.v.data()}};
        linearMany(m_pool, qkv, 3, n);
        for (size_t i = 0; i < nd; ++i) {
            s.q[i] *= qkScale;
            s.k[i] *= qkScale;
        }
        // All new rows are stored before attention starts, since a later token also attends to the
        // earlier tokens of this step.
        for (int t = 0; t < n; ++t)
            for (int head = 0; head < heads; ++head) {
                const size_t src = static_cast<size_t>(t) * d + head * hd;
                // Rows are grouped by head, then position: head 1, context 448, position 2 and hd
                // = 64 give (448 + 2) * 64 = 28800.
                const size_t dst = (static_cast<size_t>(head) * ctx + m_nPast + t) * hd;
                kern.toF16(s.k.data() + src, kc + dst, hd);
                kern.toF16(s.v.data() + src, vc + dst, hd);
            }
        // Each item writes only its own token and head slice of s.att and just reads the cache.
        m_pool.parallelFor(heads * n, [&](int item, int) {
            const int head = item % heads, t = item / heads;
            const int len = m_nPast + t + 1;
            attendHead(kern, s.q.data() + static_cast<size_t>(t) * d + head * hd,
                       kc + static_cast<size_t>(head) * ctx * hd, vc + static_cast<size_t>(head) * ctx * hd, len, hd,
                       1.0f, s.att.data() + static_cast<size_t>(t) * d + head * hd);
        });
        linear(m_pool, *blk.attn.out, blk.attn.outBias, s.att.data(), n, s.h.data());
        ops::addInto(m_pool, s.x.data(), s.h.data(), nd);

        // Cross-attention over the encoded window (keys pre-scaled by hd^-1/4).
        ops::layerNormRows(m_pool, s.x.data(), s.h.data(), n, d, *blk.cross.lnWeight, *blk.cross.lnBias);
        linear(m_pool, *blk.cross.query, blk.cross.queryBias, s.h.data(), n, s.q.data());
        const uint16_t *ck = m_encoded->keys(layer);
        const uint16_t *cv = m_encoded->values(layer);
        // Items are numbered by token, head and block as in stepFew, and s.q is again unscaled, so
        // qkScale is passed to attendBlock.
        m_pool.parallelFor(n * heads * blocks, [&](int item, int) {
            const int block = item % blocks, row = item / blocks; // row: token * heads + head
            const int head = row % heads, t = row / heads;
            const int first = block * attention::kKeyBlock;
            const size_t headOffset = static_cast<size_t>(head) * actx * hd;
            s.blockResults[static_cast<size_t>(item)]
                = attention::attendBlock(kern, s.q.data() + static_cast<size_t>(t) * d + head * hd, ck + headOffset,
                                         cv + headOffset, first, std::min(attention::kKeyBlock, actx - first), hd,
                                         qkScale, s.blockAcc.data() + static_cast<size_t>(item) * hd);
        });
        // Runs on the calling thread once all blocks are finished, where stepFew leaves this to
        // the last block of each row.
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

        // Leaving here drops the whole cache position, because later layers have not stored these
        // tokens.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            m_nPast = 0;
            return false;
        }
    }

    // Final norm and the tied output projection, only for the rows asked for.
    const int nr = static_cast<int>(rows.size());
    s.rows.resize(static_cast<size_t>(nr) * d);
    // Entry i of the output belongs to token rows[i], in the order asked for; an index listed
    // twice gives its logits twice.
    for (int i = 0; i < nr; ++i)
        kernels::layerNorm(s.x.data() + static_cast<size_t>(rows[static_cast<size_t>(i)]) * d,
                           s.rows.data() + static_cast<size_t>(i) * d, d, w.decLnWeight->f32(), w.decLnBias->f32());
    logits.resize(static_cast<size_t>(nr) * hp.nVocab);
    // With no rows asked for there is nothing to project, but the position below still advances.
    if (nr > 0)
        linear(m_pool, emb, nullptr, s.rows.data(), nr, logits.data());
    m_nPast += n;
    return true;
}

} // namespace whisper
