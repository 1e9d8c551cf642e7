// The encoder's working memory and the cross-attention memory belong to the loaded model: a
// later window allocates nothing, and reused memory never leaks one window's values into another.
#include "support/whisper/random_model.h"
#include "whisper/encoder_scratch.h"
#include "whisper/model.h"

#include <QTest>

#include <cmath>
#include <cstring>

using namespace whisper;
using namespace whisper::fixture;

namespace {

std::vector<float> testSignal(size_t n, double hz)
{
    std::vector<float> pcm(n);
    for (size_t i = 0; i < n; ++i)
        pcm[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0));
    return pcm;
}

std::unique_ptr<WhisperModel> testModel()
{
    RandomModelRecipe recipe;
    recipe.nState = 128;
    recipe.nHead = 2;
    recipe.nAudioLayer = 2;
    recipe.nTextLayer = 2;
    recipe.seed = 7;
    return WhisperModel::loadFromBytes(makeRandomModel(recipe), nullptr);
}

std::vector<uint16_t> crossMemory(const EncoderOutput &out, int dims)
{
    std::vector<uint16_t> all;
    const size_t n = static_cast<size_t>(out.nCtx()) * dims;
    for (int layer = 0; layer < out.nLayer(); ++layer) {
        all.insert(all.end(), out.keys(layer), out.keys(layer) + n);
        all.insert(all.end(), out.values(layer), out.values(layer) + n);
    }
    return all;
}

} // namespace

class TestEncoderMemory : public QObject {
    Q_OBJECT

private slots:
    void laterWindowsAllocateNothing()
    {
        auto model = testModel();
        QVERIFY(model);
        const int dims = model->hparams().nTextState;
        ThreadPool pool(3);
        const std::vector<float> pcm = testSignal(48000, 440.0);
        const Mel mel = computeMel(pcm.data(), pcm.size(), model->melFilters(), pool);
        EncoderScratch &scratch = model->encoderScratch();

        auto first = Encoder::encode(*model, mel, 0, pool);
        QVERIFY(first);
        const std::vector<uint16_t> firstValues = crossMemory(*first, dims);
        const size_t reserved = scratch.reservedFloats();
        QCOMPARE(scratch.cross->blocksMade(), size_t(1));
        const uint16_t *block = first->keys(0);
        first.reset();

        // Released before the next window (as the engine does): the same block comes back.
        auto second = Encoder::encode(*model, mel, 0, pool);
        QVERIFY(second);
        QCOMPARE(second->keys(0), block);
        QCOMPARE(scratch.cross->blocksMade(), size_t(1));
        QCOMPARE(scratch.reservedFloats(), reserved);
        QCOMPARE(crossMemory(*second, dims), firstValues);

        // Still held while the next window is encoded: one more block, then both are reused.
        auto third = Encoder::encode(*model, mel, 100, pool);
        QVERIFY(third);
        QVERIFY(third->keys(0) != second->keys(0));
        QCOMPARE(scratch.cross->blocksMade(), size_t(2));
        QVERIFY(crossMemory(*third, dims) != firstValues);
        second.reset();
        third.reset();
        for (int round = 0; round < 3; ++round) {
            auto again = Encoder::encode(*model, mel, 0, pool);
            QVERIFY(again);
            QCOMPARE(crossMemory(*again, dims), firstValues);
        }
        QCOMPARE(scratch.cross->blocksMade(), size_t(2));
        QCOMPARE(scratch.reservedFloats(), reserved);
    }

    void outputOutlivesItsModel()
    {
        // A decoder may still hold a window when the model goes: its memory stays valid and is
        // freed with the last holder.
        auto model = testModel();
        QVERIFY(model);
        ThreadPool pool(2);
        const std::vector<float> pcm = testSignal(16000, 300.0);
        const Mel mel = computeMel(pcm.data(), pcm.size(), model->melFilters(), pool);
        auto out = Encoder::encode(*model, mel, 0, pool);
        QVERIFY(out);
        const std::vector<uint16_t> values = crossMemory(*out, model->hparams().nTextState);
        const int dims = model->hparams().nTextState;
        model.reset();
        QCOMPARE(crossMemory(*out, dims), values);
        out.reset();
    }
};

QTEST_APPLESS_MAIN(TestEncoderMemory)
#include "test_encoder_memory.moc"
