// The vector kernels against the portable ones, and the numeric helpers against plain math.
#include "support/whisper/quantize.h"
#include "whisper/attention.h"
#include "whisper/half.h"
#include "whisper/kernels.h"
#include "whisper/matmul.h"
#include "whisper/tensor.h"
#include "whisper/thread_pool.h"

#include <QTest>

#include <atomic>
#include <cmath>

using namespace whisper;

// Feeds seeded pseudo-random data to the portable and the vector kernels and holds both against
// references worked out in the tests, mostly in float64 or with std::fma. The larger steps (layer
// norm, linear products, blocked attention) are compared with their direct formulas in the same
// way, and the thread pool is checked by counting with atomics. The lookups for AVX2 and AVX-512
// kernels return null on processors without them, so their results are tested before use.
// Comparisons are bit for bit where kernel or thread count must not matter, and within a tolerance
// where the order of summation may differ.
Q_DECLARE_METATYPE(whisper::GgmlType)

namespace {

// Values run from -scale up to but not including scale: the top 24 bits of the state become a
// fraction from 0 to 1, which is shifted by a half and doubled. 24 bits fit a float exactly. The
// same seed gives the same values, so buffers meant to differ need different seeds.
std::vector<float> randomValues(int n, uint64_t seed, float scale = 1.0f)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (float &x : v) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        x = scale * (static_cast<float>(seed >> 40) / static_cast<float>(1 << 24) - 0.5f) * 2.0f;
    }
    return v;
}

} // namespace

class TestKernels : public QObject {
    Q_OBJECT

private slots:
    void rowKernelsAgree_data()
    {
        QTest::addColumn<GgmlType>("type");
        for (GgmlType t : {GgmlType::f32, GgmlType::f16, GgmlType::q4_0, GgmlType::q4_1, GgmlType::q5_0, GgmlType::q5_1,
                           GgmlType::q8_0})
            QTest::newRow(ggmlTypeName(t)) << t;
    }
    void rowKernelsAgree()
    {
        QFETCH(GgmlType, type);
        const kernels::Kernels *vec = kernels::avx2Kernels();
        const kernels::Kernels &port = kernels::portable();
        // The lengths are multiples of 32, the block size of the quantised types, so rows consist
        // of whole blocks.
        for (int n : {32, 64, 384, 1536}) {
            const std::vector<float> w = randomValues(n, 11 + static_cast<uint64_t>(n));
            const std::vector<float> x = randomValues(n, 5 + static_cast<uint64_t>(n));
            const std::vector<uint8_t> row = fixture::quantizeRow(type, w.data(), n);
            std::vector<float> exact(static_cast<size_t>(n));
            // The reference uses the weights as they read back from the row, not the original w.
            // Quantisation error therefore stays out of the comparison, and only the kernel's
            // arithmetic is measured.
            dequantizeRow(type, row.data(), exact.data(), n);
            double ref = 0;
            for (int i = 0; i < n; ++i)
                ref += static_cast<double>(exact[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
            // The kernel tables are indexed by the numeric value of the type.
            const int t = static_cast<int>(type);
            // The tolerance grows with the row because rounding errors add up: 0.0032 for 32
            // values, about 0.15 for 1536.
            QVERIFY(std::fabs(port.rowDot[t](row.data(), x.data(), n) - ref) < 1e-4 * n);
            std::vector<float> expanded(static_cast<size_t>(n));
            port.rowToF32[t](row.data(), expanded.data(), n);
            // Expanding a row involves no summation, so it must match bit for bit, unlike the dot
            // product.
            QCOMPARE(expanded, exact);
            if (vec) {
                QVERIFY2(std::fabs(vec->rowDot[t](row.data(), x.data(), n) - ref) < 1e-4 * n,
                         qPrintable(QString::number(n)));
                vec->rowToF32[t](row.data(), expanded.data(), n);
                QCOMPARE(expanded, exact);
            }
        }
    }

    void halfKernelsAgree()
    {
        const kernels::Kernels *vec = kernels::avx2Kernels();
        if (!vec)
            QSKIP("no AVX2/FMA/F16C on this CPU");
        const kernels::Kernels &port = kernels::portable();
        // 1 and 7 are shorter than one vector of eight floats, 64 is whole vectors, and 100 leaves
        // a tail of four.
        for (int n : {1, 7, 64, 100}) {
            const std::vector<float> x = randomValues(n, 3, 3.0f);
            std::vector<uint16_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            port.toF16(x.data(), a.data(), n);
            vec->toF16(x.data(), b.data(), n);
            // Both conversions must round to the same bits. That also lets a serve as the input of
            // both kernels below.
            QCOMPARE(a, b);
            const std::vector<float> y = randomValues(n, 4);
            QVERIFY(std::fabs(port.dotF16(a.data(), y.data(), n) - vec->dotF16(a.data(), y.data(), n)) < 1e-5 * n);
            // axpyF16 adds into its target in place, so each kernel gets its own copy of the same
            // start values.
            std::vector<float> p = y, q = y;
            port.axpyF16(0.7f, a.data(), p.data(), n);
            vec->axpyF16(0.7f, a.data(), q.data(), n);
            for (int i = 0; i < n; ++i)
                QVERIFY(std::fabs(p[static_cast<size_t>(i)] - q[static_cast<size_t>(i)]) < 1e-6);
        }
    }

    void expAndSoftmax()
    {
        for (const kernels::Kernels *k : {&kernels::portable(), kernels::avx2Kernels()}) {
            if (!k)
                continue;
            std::vector<float> x = randomValues(1003, 9, 40.0f);
            // Minus infinity stands for a masked entry and must come out as exactly zero, not as
            // NaN.
            x[17] = -INFINITY;
            // The maximum lies above -40, so the shifted value is below -160. Its exponential is
            // smaller than the smallest float and has to become zero.
            x[500] = -200.0f;
            const std::vector<float> in = x;
            const float max = *std::max_element(in.begin(), in.end());
            // Replaces each value with exp(value - max) and returns the sum. Subtracting the
            // maximum keeps the results at or below 1, so nothing overflows.
            const float sum = k->expShifted(x.data(), static_cast<int>(x.size()), max);
            double ref = 0;
            for (size_t i = 0; i < in.size(); ++i) {
                const double e = std::exp(static_cast<double>(in[i] - max)); // the shift itself is float
                ref += e;
                // The bound is relative, so small results are held to the same precision as large
                // ones. The tiny absolute term lets the underflowing entry pass as zero.
                QVERIFY2(std::fabs(x[i] - e) <= 2e-7 * e + 1e-38, qPrintable(QString("%1 %2").arg(in[i]).arg(k->name)));
            }
            QCOMPARE(x[17], 0.0f);
            QCOMPARE(x[500], 0.0f);
            QVERIFY(std::fabs(sum - ref) < 1e-6 * ref);
        }
        std::vector<float> s = {1.0f, 2.0f, -INFINITY, 3.0f};
        // The last argument multiplies the scores before the exponential: 1, 2 and 3 become 0.5,
        // 1.0 and 1.5. Their exponentials add up to about 8.849, so the first result is about
        // 1.649 / 8.849 = 0.186.
        kernels::softmax(s.data(), 4, 0.5f);
        const double z = std::exp(0.5) + std::exp(1.0) + std::exp(1.5);
        QVERIFY(std::fabs(s[0] - std::exp(0.5) / z) < 1e-6);
        QCOMPARE(s[2], 0.0f);
    }

    void geluUsesTheHalfTable()
    {
        auto tanhGelu
            = [](double x) { return 0.5 * x * (1 + std::tanh(0.7978845608028654 * (x + 0.044715 * x * x * x))); };
        // The values straddle the limits at -10 and 10, where the table gives way to zero and to
        // the input itself. Eleven values also leave a tail of three after one vector of eight.
        const std::vector<float> x = {-12.0f, -10.0f, -3.3f, -0.5f, 0.0f, 0.001f, 0.7f, 2.5f, 9.99f, 10.0f, 55.5f};
        for (const kernels::Kernels *k : {&kernels::portable(), kernels::avx2Kernels()}) {
            if (!k)
                continue;
            std::vector<float> y = x;
            k->gelu(y.data(), static_cast<int>(y.size()));
            for (size_t i = 0; i < x.size(); ++i) {
                if (x[i] <= -10.0f) {
                    QCOMPARE(y[i], 0.0f);
                } else if (x[i] >= 10.0f) {
                    QCOMPARE(y[i], x[i]);
                } else {
                    // The input is rounded to f16 and the output has f16 precision.
                    const float rounded = halfToFloat(floatToHalf(x[i]));
                    // Follows the lookup step by step. For example, 9.99 is not an f16 value and
                    // becomes 9.9921875 before the function is applied, and the result is rounded
                    // to f16 again.
                    QCOMPARE(y[i], halfToFloat(floatToHalf(static_cast<float>(tanhGelu(rounded)))));
                    // Measured against the unrounded input, the error scales with it: 9.99 may be
                    // off by about 0.02, while inputs up to 1 may be off by 0.002.
                    QVERIFY(std::fabs(y[i] - tanhGelu(x[i])) < 2e-3 * std::max(1.0f, std::fabs(x[i])));
                }
            }
        }
    }

    void layerNormMatchesDefinition()
    {
        const int n = 384;
        const std::vector<float> x = randomValues(n, 21, 5.0f), w = randomValues(n, 22), b = randomValues(n, 23);
        std::vector<float> y(static_cast<size_t>(n));
        kernels::layerNorm(x.data(), y.data(), n, w.data(), b.data());
        double mean = 0, var = 0;
        for (float v : x)
            mean += v;
        mean /= n;
        for (float v : x)
            var += (v - mean) * (v - mean);
        // Divides by n, not n - 1, and the 1e-5 below is added inside the square root. Either
        // choice made differently would change the result.
        var /= n;
        for (int i = 0; i < n; ++i) {
            const size_t j = static_cast<size_t>(i);
            const double ref = (x[j] - mean) / std::sqrt(var + 1e-5) * w[j] + b[j];
            QVERIFY(std::fabs(y[j] - ref) < 1e-5);
        }
    }

    // Odd sizes cover the row blocks cut short, the narrow last vector of a panel and strides
    // wider than the product (entries outside it must stay as they were).
    void productPanelsAreTheFmaChains_data()
    {
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("accumulate");
        QTest::newRow("1x1x1") << 1 << 1 << 1 << false;
        QTest::newRow("5x15x3") << 5 << 15 << 3 << false;
        QTest::newRow("6x16x64") << 6 << 16 << 64 << false;
        QTest::newRow("7x17x129") << 7 << 17 << 129 << true;
        QTest::newRow("13x33x31") << 13 << 33 << 31 << false;
        QTest::newRow("12x48x200") << 12 << 48 << 200 << true;
        QTest::newRow("37x64x384") << 37 << 64 << 384 << false;
        QTest::newRow("4x63x5") << 4 << 63 << 5 << true;
        // With no depth the chain has no steps, so an entry becomes zero, or keeps its old value
        // when accumulating.
        QTest::newRow("depth 0") << 3 << 20 << 0 << false;
        QTest::newRow("depth 0, accumulate") << 3 << 20 << 0 << true;
    }
    void productPanelsAreTheFmaChains()
    {
        QFETCH(int, m);
        QFETCH(int, n);
        QFETCH(int, depth);
        QFETCH(bool, accumulate);
        const kernels::GemmPanelFn vec = kernels::avx512GemmPanel();
        if (!vec)
            QSKIP("no AVX-512 on this CPU");
        // Each stride is wider than its matrix, so a kernel that mistakes a width for a stride
        // reads the wrong values. For 5x15x3 the strides are 6, 20 and 22.
        const int lda = depth + 3, ldb = n + 5, ldc = n + 7;
        const std::vector<float> a = randomValues(m * lda, 31, 2.0f);
        // At depth 0 one row is still allocated, so the kernel is handed a real pointer even
        // though there is nothing to multiply.
        const std::vector<float> b = randomValues(std::max(depth, 1) * ldb, 32, 2.0f);
        const std::vector<float> c0 = randomValues(m * ldc, 33);
        std::vector<float> ref = c0, got = c0;
        kernels::gemmPanelPortable(m, n, depth, a.data(), lda, b.data(), ldb, ref.data(), ldc, accumulate);
        vec(m, n, depth, a.data(), lda, b.data(), ldb, got.data(), ldc, accumulate);
        // Compares the whole buffers, gaps between the rows included, so a write past column n - 1
        // fails here too.
        QCOMPARE(got, ref);
        // The reference itself: one fused chain per entry, from zero or from the old entry.
        const int i = m - 1, j = n - 1;
        float s = accumulate ? c0[static_cast<size_t>(i * ldc + j)] : 0.0f;
        for (int k = 0; k < depth; ++k)
            s = std::fma(a[static_cast<size_t>(i * lda + k)], b[static_cast<size_t>(k * ldb + j)], s);
        QCOMPARE(ref[static_cast<size_t>(i * ldc + j)], s);
        // The first entry to the right of the product, in its last row, must still hold its start
        // value.
        QCOMPARE(ref[static_cast<size_t>(i * ldc + n)], c0[static_cast<size_t>(i * ldc + n)]);
    }

    // A product over many rows (16 or more: weights expanded into panels, cut into depth blocks
    // and row blocks across threads) gives every entry as its single chain, so the thread count
    // and the way the rows fall on threads change nothing.
    void linearOverManyRowsIsExact_data()
    {
        QTest::addColumn<GgmlType>("type");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("out");
        QTest::addColumn<int>("in");
        QTest::newRow("f16, odd outputs") << GgmlType::f16 << 37 << 70 << 200;
        QTest::newRow("f32, several row blocks") << GgmlType::f32 << 403 << 64 << 96;
        QTest::newRow("q5_0, deep") << GgmlType::q5_0 << 21 << 130 << 416;
    }
    void linearOverManyRowsIsExact()
    {
        QFETCH(GgmlType, type);
        QFETCH(int, rows);
        QFETCH(int, out);
        QFETCH(int, in);
        std::vector<uint8_t> data;
        std::vector<float> w(static_cast<size_t>(out) * in);
        for (int o = 0; o < out; ++o) {
            const std::vector<float> values = randomValues(in, 100 + static_cast<uint64_t>(o));
            const std::vector<uint8_t> row = fixture::quantizeRow(type, values.data(), in);
            data.insert(data.end(), row.begin(), row.end());
            // The reference multiplies by the weights as read back, so for q5_0 it sees the same
            // rounded values that linear expands for itself.
            dequantizeRow(type, row.data(), w.data() + static_cast<size_t>(o) * in, in);
        }
        Tensor weight;
        weight.type = type;
        weight.nDims = 2;
        // ne[0] is the length of a stored row, so the input width comes first and the number of
        // outputs second. The tensor only points into data, which has to stay unchanged and alive
        // while it is used.
        weight.ne[0] = in;
        weight.ne[1] = out;
        weight.data = data.data();
        weight.bytes = data.size();
        const std::vector<float> biasValues = randomValues(out, 7);
        Tensor bias;
        bias.nDims = 1;
        bias.ne[0] = out;
        bias.data = reinterpret_cast<const uint8_t *>(biasValues.data());
        bias.bytes = biasValues.size() * 4;
        const std::vector<float> x = randomValues(rows * in, 8, 3.0f);

        std::vector<float> ref(static_cast<size_t>(rows) * out);
        for (int t = 0; t < rows; ++t)
            for (int o = 0; o < out; ++o) {
                float s = 0.0f;
                for (int i = 0; i < in; ++i)
                    s = std::fma(x[static_cast<size_t>(t) * in + i], w[static_cast<size_t>(o) * in + i], s);
                // The bias is added after the chain is complete. Starting the chain from the bias
                // would round differently and break the exact comparison.
                ref[static_cast<size_t>(t) * out + o] = s + biasValues[static_cast<size_t>(o)];
            }
        // The portable function can serve for both kernel sets because GELU comes from the same
        // table values in each.
        kernels::portable().gelu(ref.data(), static_cast<int>(ref.size()));

        std::vector<float> first;
        for (int threads : {1, 3}) {
            ThreadPool pool(threads);
            ProductScratch scratch;
            std::vector<float> y(ref.size());
            linear(pool, weight, &bias, x.data(), rows, y.data(), Activation::gelu, &scratch);
            // Only the AVX-512 panels promise the single chain per entry, so only they are held to
            // the exact bits.
            if (kernels::avx512GemmPanel()) {
                QCOMPARE(y, ref);
            } else {
                // OpenBLAS sums in its own order.
                for (size_t i = 0; i < y.size(); ++i)
                    QVERIFY(std::fabs(y[i] - ref[i]) < 1e-3f * (1.0f + std::fabs(ref[i])));
            }
            if (first.empty())
                first = y;
            // The pass with one thread compares with itself; the pass with three must then give
            // the same bits, on the OpenBLAS path as well.
            QCOMPARE(y, first);
        }
    }

    void poolRunsEveryItemOnceOnBoundedThreads()
    {
        QVERIFY(ThreadPool::defaultThreadCount() >= 1 && ThreadPool::defaultThreadCount() <= 8);
        for (int threads : {1, 3, 8}) {
            ThreadPool pool(threads);
            QCOMPARE(pool.threadCount(), threads);
            for (int round = 0; round < 5000; ++round) {
                // Runs from 0 to 36 items, so the pool meets empty jobs, jobs with fewer items
                // than threads, and larger ones. Reusing one pool for 5000 rounds also covers the
                // hand-over from one job to the next.
                const int items = round % 37;
                std::vector<std::atomic<int>> hits(static_cast<size_t>(items));
                std::atomic<int> badWorker{0};
                // The callback refers to locals of this round, so parallelFor must not return
                // before the last item is done. The counts are read directly afterwards.
                pool.parallelFor(items, [&](int item, int worker) {
                    hits[static_cast<size_t>(item)]++;
                    if (worker < 0 || worker >= threads)
                        badWorker++;
                });
                for (auto &h : hits)
                    QCOMPARE(h.load(), 1);
                QCOMPARE(badWorker.load(), 0);
            }
        }
    }

    void poolPhasesFollowEachOther()
    {
        for (int threads : {1, 3, 8}) {
            ThreadPool pool(threads);
            uint64_t seed = 5;
            for (int round = 0; round < 2000; ++round) {
                // Between 1 and 13 phases, each with 0 to 6 items.
                std::vector<int> counts(static_cast<size_t>(1 + round % 13));
                for (int &c : counts) {
                    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                    c = static_cast<int>((seed >> 33) % 7); // empty phases included
                }
                std::vector<std::atomic<int>> finished(counts.size());
                // Atomics can be neither copied nor moved, so the inner vectors are built at their
                // final size and moved into place whole.
                std::vector<std::vector<std::atomic<int>>> hits(counts.size());
                for (size_t p = 0; p < counts.size(); ++p)
                    hits[p] = std::vector<std::atomic<int>>(static_cast<size_t>(counts[p]));
                // Violations are counted and checked after the call, because a QCOMPARE inside the
                // callback would only return from the callback and let the test go on.
                std::atomic<int> early{0};
                pool.parallelPhases(counts, [&](int phase, int item, int) {
                    // Every item of every earlier phase must have finished before an item of this
                    // phase starts. An empty phase passes at once, with 0 equal to 0.
                    for (int before = 0; before < phase; ++before)
                        if (finished[static_cast<size_t>(before)].load() != counts[static_cast<size_t>(before)])
                            early++;
                    hits[static_cast<size_t>(phase)][static_cast<size_t>(item)]++;
                    // Raised as the item's last act, so a full count means that the phase's work
                    // is done and not merely begun.
                    finished[static_cast<size_t>(phase)]++;
                });
                QCOMPARE(early.load(), 0);
                for (const auto &phase : hits)
                    for (const auto &h : phase)
                        QCOMPARE(h.load(), 1);
            }
        }
    }

    void blockedAttentionIsTheSoftmaxAverage_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("headDim");
        QTest::newRow("one key") << 1 << 64;
        // Gives two blocks, the second with only five keys; the last row gives three blocks, the
        // third with three keys.
        QTest::newRow("one block and a bit") << attention::kKeyBlock + 5 << 64;
        QTest::newRow("a whole window") << 1500 << 64;
        QTest::newRow("other head size") << 2 * attention::kKeyBlock + 3 << 40;
    }
    void blockedAttentionIsTheSoftmaxAverage()
    {
        QFETCH(int, keys);
        QFETCH(int, headDim);
        const std::vector<float> query = randomValues(headDim, 21, 2.0f);
        std::vector<uint16_t> k(static_cast<size_t>(keys) * headDim), v(k.size());
        const std::vector<float> kf = randomValues(static_cast<int>(k.size()), 22, 3.0f);
        const std::vector<float> vf = randomValues(static_cast<int>(v.size()), 23);
        kernels::portable().toF16(kf.data(), k.data(), static_cast<int>(k.size()));
        kernels::portable().toF16(vf.data(), v.data(), static_cast<int>(v.size()));
        const float scale = 0.35f;

        // Plain float64 softmax over every key.
        std::vector<double> scores(static_cast<size_t>(keys));
        double max = -INFINITY;
        for (int p = 0; p < keys; ++p) {
            double dot = 0;
            for (int i = 0; i < headDim; ++i)
                dot += halfToFloat(k[static_cast<size_t>(p) * headDim + i])
                    * static_cast<double>(query[static_cast<size_t>(i)]);
            scores[static_cast<size_t>(p)] = dot * scale;
            max = std::max(max, scores[static_cast<size_t>(p)]);
        }
        double total = 0;
        std::vector<double> ref(static_cast<size_t>(headDim));
        for (int p = 0; p < keys; ++p) {
            // Subtracting the maximum keeps the exponentials at or below 1. It scales every weight
            // and the total alike, so it cancels in the division below.
            const double e = std::exp(scores[static_cast<size_t>(p)] - max);
            total += e;
            // Holds the weighted sum, not yet the average; the division by total happens where the
            // results are compared.
            for (int i = 0; i < headDim; ++i)
                ref[static_cast<size_t>(i)] += e * halfToFloat(v[static_cast<size_t>(p) * headDim + i]);
        }

        const int blocks = attention::keyBlocks(keys);
        std::vector<std::vector<float>> outs;
        for (const kernels::Kernels *kern : {&kernels::portable(), &kernels::active()}) {
            std::vector<attention::BlockResult> results(static_cast<size_t>(blocks));
            // Starts as NaN so that a value attendBlock fails to write, or adds to instead of
            // setting, carries through to the output and fails the comparison.
            std::vector<float> acc(static_cast<size_t>(blocks) * headDim, NAN);
            // Blocks in reverse order: each is independent of the others.
            for (int b = blocks - 1; b >= 0; --b) {
                const int first = b * attention::kKeyBlock;
                // Each block writes its own result and its own headDim floats of acc, so blocks
                // share no output. The last one may be short: with kKeyBlock + 5 keys the minimum
                // leaves five for it.
                results[static_cast<size_t>(b)] = attention::attendBlock(
                    *kern, query.data(), k.data(), v.data(), first, std::min(attention::kKeyBlock, keys - first),
                    headDim, scale, acc.data() + static_cast<size_t>(b) * headDim);
            }
            std::vector<float> out(static_cast<size_t>(headDim));
            // Needs every block's result and accumulator filled in first, since it turns them into
            // the one average over all keys.
            attention::combineBlocks(results.data(), acc.data(), blocks, headDim, out.data());
            for (int i = 0; i < headDim; ++i)
                QVERIFY2(std::fabs(out[static_cast<size_t>(i)] - ref[static_cast<size_t>(i)] / total) < 2e-6,
                         qPrintable(QStringLiteral("%1, value %2").arg(kern->name).arg(i)));
            outs.push_back(out);
        }
        // The same kernels twice give the same bits.
        std::vector<attention::BlockResult> again(static_cast<size_t>(blocks));
        std::vector<float> acc(static_cast<size_t>(blocks) * headDim), out(static_cast<size_t>(headDim));
        // Runs the blocks forwards this time, and over zeroed memory instead of NaN, so equal bits
        // also show that neither the order nor the old contents matter.
        for (int b = 0; b < blocks; ++b) {
            const int first = b * attention::kKeyBlock;
            again[static_cast<size_t>(b)]
                = attention::attendBlock(kernels::active(), query.data(), k.data(), v.data(), first,
                                         std::min(attention::kKeyBlock, keys - first), headDim, scale,
                                         acc.data() + static_cast<size_t>(b) * headDim);
        }
        attention::combineBlocks(again.data(), acc.data(), blocks, headDim, out.data());
        // The loop above ended with the active kernels, so the last stored output is the one to
        // compare with.
        QCOMPARE(out, outs.back());
    }
};

QTEST_APPLESS_MAIN(TestKernels)
#include "test_kernels.moc"
