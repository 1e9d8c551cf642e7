// The engine's numbers against a float64 forward pass (reference_forward.py, python3 + numpy),
// and the properties the decoder relies on: batch equals step by step, thread count does not
// change results, cancellation stops between layers.
#include "support/whisper/random_model.h"
#include "whisper/model.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace whisper;
using namespace whisper::fixture;

// Runs small seeded random models on a synthetic 16 kHz signal and compares the logits that
// different routes through the same network give. runEngine is the common path: samples become a
// mel spectrogram, the encoder turns one window of it into an output, and a DecoderSession holding
// that output is stepped through the prompt and then through three single tokens. Sessions are
// given their encoder output before the first step, and their position carries over from step to
// step until reset or truncate. Results are compared bit for bit where the arithmetic must be
// identical, and within a tolerance where the summation order or the precision differs.
Q_DECLARE_METATYPE(whisper::GgmlType)

namespace {

// Tokens of an English-only model: start of transcript, timestamp 0, two words.
const std::vector<int32_t> kPrompt = {50257, 50363, 262, 290};

// Sums a rising chirp, an 1800 Hz tone that is five times louder after the first second, and a
// little noise. The chirp's phase is (220 + 300t)t, so its momentary frequency is 220 + 600t Hz:
// 220 Hz at the start and 820 Hz after one second.
std::vector<float> testSignal(int samples)
{
    std::vector<float> pcm(static_cast<size_t>(samples));
    uint64_t s = 7;
    for (int i = 0; i < samples; ++i) {
        const double t = i / 16000.0;
        // The unsigned product wraps modulo 2^64 by definition, so the noise is the same on each
        // run and platform. The top 24 bits give a value from -0.5 up to but not including 0.5,
        // which the 0.05 factor brings to at most 0.025 either way.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double noise = static_cast<double>(s >> 40) / static_cast<double>(1ull << 24) - 0.5;
        pcm[static_cast<size_t>(i)]
            = static_cast<float>(0.3 * std::sin(2 * M_PI * (220 + 300 * t) * t)
                                 + 0.1 * std::sin(2 * M_PI * 1800 * t) * (t > 1.0 ? 1.0 : 0.2) + 0.05 * noise);
    }
    return pcm;
}

// Tries the import itself, since an interpreter without numpy is of no use here. A candidate that
// cannot be started makes waitForFinished return false, so the loop moves on to the next. An empty
// string means that none worked, and the caller then skips.
QString pythonWithNumpy()
{
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(candidate, {"-c", "import numpy"});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return {};
}

// Reads what follows the first skipBytes as raw values of T in the machine's byte order. The
// length comes from seeking to the end first; a trailing piece shorter than one T is dropped. The
// file must exist and hold at least skipBytes.
template <typename T>
std::vector<T> readFile(const QString &path, size_t skipBytes = 0)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    in.seekg(0, std::ios::end);
    const size_t size = static_cast<size_t>(in.tellg());
    in.seekg(static_cast<std::streamoff>(skipBytes));
    std::vector<T> out((size - skipBytes) / sizeof(T));
    in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(T)));
    return out;
}

// The length of a sets the loop, so b must hold at least as many values. The subtraction is done
// in double and adds no float rounding of its own.
double maxAbsDiff(const std::vector<float> &a, const std::vector<float> &b)
{
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(static_cast<double>(a[i]) - b[i]));
    return m;
}

// Equal maxima give the lowest index.
int argmax(const std::vector<float> &v)
{
    return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
}

// The seed is fixed, so two calls with the same type describe the same network, and tests can
// build it twice and compare.
RandomModelRecipe testRecipe(GgmlType type)
{
    RandomModelRecipe recipe;
    recipe.nState = 128;
    recipe.nHead = 2; // head size 64, as in the published models
    recipe.nAudioLayer = 2;
    recipe.nTextLayer = 2;
    recipe.weightType = type;
    recipe.seed = 42;
    return recipe;
}

// Empty logits mean that the prompt step failed; a failure in one of the later single steps leaves
// the whole struct empty.
struct Run {
    Mel mel;
    std::vector<float> logits; // of the prompt's last token
    // Three rows back to back, one for each single token: with a vocabulary of 51864 that makes
    // 155592 values.
    std::vector<float> stepLogits; // of the single tokens after it
};

// The file of `model` with every tensor stored as f32.
std::vector<uint8_t> expandedToF32(const WhisperModel &model)
{
    std::vector<uint8_t> out;
    // Appends raw bytes. The length check matters for empty strings and arrays, whose data pointer
    // may be null and must not reach memcpy.
    auto put = [&](const void *p, size_t n) {
        const size_t at = out.size();
        out.resize(at + n);
        if (n)
            std::memcpy(out.data() + at, p, n);
    };
    auto i32 = [&](int32_t v) { put(&v, 4); };
    Hparams hp = model.hparams();
    // Only this copy of the parameters changes. The value has to agree with the type 0 written for
    // each tensor below, because the data that follows is plain f32.
    hp.ftype = 0;
    i32(0x67676d6c);
    for (int32_t v : {hp.nVocab, hp.nAudioCtx, hp.nAudioState, hp.nAudioHead, hp.nAudioLayer, hp.nTextCtx,
                      hp.nTextState, hp.nTextHead, hp.nTextLayer, hp.nMels, hp.ftype})
        i32(v);
    i32(model.melFilters().nMel);
    i32(model.melFilters().nFft);
    put(model.melFilters().data.data(), model.melFilters().data.size() * 4);
    i32(static_cast<int32_t>(model.vocabulary().size()));
    for (const std::string &t : model.vocabulary()) {
        i32(static_cast<int32_t>(t.size()));
        put(t.data(), t.size());
    }
    // A tensor record is the number of dimensions, the name length, the type, the extents from
    // ne[0] up, the name and then the values. The lengths come before what they measure, so a
    // reader needs them in exactly this order.
    for (const Tensor &t : model.tensors()) {
        i32(t.nDims);
        i32(static_cast<int32_t>(t.name.size()));
        i32(0);
        for (int i = 0; i < t.nDims; ++i)
            i32(static_cast<int32_t>(t.ne[i]));
        put(t.name.data(), t.name.size());
        std::vector<float> values(static_cast<size_t>(t.elements()));
        // Tensors that are already f32 take the same route, so the loop needs no case for the
        // type.
        dequantizeRow(t.type, t.data, values.data(), t.elements());
        put(values.data(), values.size() * 4);
    }
    return out;
}

// Carries one window from samples to logits. The offset counts mel frames of 160 samples, so 3000
// starts the window 30 s into the signal.
Run runEngine(const WhisperModel &model, const std::vector<float> &pcm, int offset, int threads)
{
    // Declared before the session that uses it, so it is destroyed after it.
    ThreadPool pool(threads);
    Run r;
    r.mel = computeMel(pcm.data(), pcm.size(), model.melFilters(), pool);
    auto enc = Encoder::encode(model, r.mel, offset, pool);
    DecoderSession session(model, pool);
    session.setEncoderOutput(enc);
    if (!session.step(kPrompt, r.logits))
        r.logits.clear();
    // Then token by token, as decoding goes on; every step's logits are kept.
    std::vector<float> logits;
    // The prompt fills positions 0 to 3, so these tokens land on 4, 5 and 6 and depend on
    // everything cached before them.
    for (int32_t token : {220, 262, 290}) {
        if (!session.step(std::span(&token, 1), logits))
            return {};
        r.stepLogits.insert(r.stepLogits.end(), logits.begin(), logits.end());
    }
    return r;
}

} // namespace

class TestForward : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this slot first and then runs the test of the same name once for each row. In
    // the last row, 544000 samples are 34 s and the window starts at 30 s, so just 4 s of signal
    // remain in it.
    void matchesFloat64Reference_data()
    {
        QTest::addColumn<GgmlType>("type");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("offset");
        QTest::newRow("f16, 3.3 s") << GgmlType::f16 << 52800 << 0;
        QTest::newRow("f32, 60 ms") << GgmlType::f32 << 960 << 0;
        QTest::newRow("f16, 34 s, second window") << GgmlType::f16 << 544000 << 3000;
    }
    void matchesFloat64Reference()
    {
        QFETCH(GgmlType, type);
        QFETCH(int, samples);
        QFETCH(int, offset);
        const QString python = pythonWithNumpy();
        if (python.isEmpty())
            QSKIP("python3 with numpy is not installed");
        QTemporaryDir dir;
        const std::string modelPath = dir.filePath("model.bin").toStdString();
        QVERIFY(writeRandomModel(modelPath, testRecipe(type)));
        const std::vector<float> pcm = testSignal(samples);
        {
            // The scope closes the stream, which flushes the samples to disk before the Python
            // process is started on them.
            std::ofstream out(dir.filePath("audio.pcm").toStdString(), std::ios::binary);
            out.write(reinterpret_cast<const char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 4));
        }
        QStringList args = {QStringLiteral(VNT_WHISPER_TEST_DIR "/reference_forward.py"), dir.filePath("model.bin"),
                            dir.filePath("audio.pcm"), dir.filePath("ref"), QString::number(offset)};
        for (int32_t t : kPrompt)
            args << QString::number(t);
        QProcess ref;
        // The reference starts before the engine runs, so the two passes overlap in time. Both
        // read the same model file and the same samples.
        ref.start(python, args);
        QVERIFY(ref.waitForStarted());

        std::string error;
        auto model = WhisperModel::load(modelPath, &error);
        QVERIFY2(model, error.c_str());
        const Run run = runEngine(*model, pcm, offset, 3);

        QVERIFY(ref.waitForFinished(120000));
        QVERIFY2(ref.exitCode() == 0, ref.readAllStandardError().constData());
        // The file begins with two int32 values, the mel count and the frame count. The whole file
        // is read as integers here but only those two are used; the read below skips their 8 bytes
        // to reach the floats.
        const auto melHeader = readFile<int32_t>(dir.filePath("ref.mel"));
        QCOMPARE(melHeader[0], run.mel.nMel);
        QCOMPARE(melHeader[1], run.mel.nLen);
        // 480000 samples, or 30 s, of padding follow the signal: 52800 samples give (52800 +
        // 480000) / 160 = 3330 frames.
        QCOMPARE(run.mel.nLen, (samples + 480000) / 160);
        const auto refMel = readFile<float>(dir.filePath("ref.mel"), 8);
        QCOMPARE(refMel.size(), run.mel.data.size());
        const double melDiff = maxAbsDiff(run.mel.data, refMel);

        const auto refLogits = readFile<float>(dir.filePath("ref.logits"));
        QCOMPARE(run.logits.size(), refLogits.size());
        const double logitDiff = maxAbsDiff(run.logits, refLogits);
        // Becomes the root mean square about zero; no mean is subtracted.
        double sd = 0;
        for (float v : refLogits)
            sd += static_cast<double>(v) * v;
        sd = std::sqrt(sd / static_cast<double>(refLogits.size()));
        qInfo("mel max |diff| %.3g, logits max |diff| %.3g (logit rms %.3g)", melDiff, logitDiff, sd);
        QVERIFY2(melDiff < 1e-4, qPrintable(QString::number(melDiff)));
        // A float64 pass and an f32 engine with f16 caches and the f16-table GELU stay within the
        // difference measured for established engines on this kind of model (2e-3 at rms 1).
        QVERIFY2(logitDiff < 2e-3 * std::max(1.0, sd), qPrintable(QString::number(logitDiff)));
        // Checked as well because two close logits could swap places within the tolerance and
        // change the greedy choice.
        QCOMPARE(argmax(run.logits), argmax(refLogits));
    }

    void batchEqualsStepByStepAndRowsAreLogits()
    {
        auto model = WhisperModel::loadFromBytes(makeRandomModel(testRecipe(GgmlType::f16)), nullptr);
        QVERIFY(model);
        ThreadPool pool(2);
        const std::vector<float> pcm = testSignal(32000);
        const Mel mel = computeMel(pcm.data(), pcm.size(), model->melFilters(), pool);
        auto enc = Encoder::encode(*model, mel, 0, pool);
        QVERIFY(enc);
        DecoderSession session(*model, pool);
        session.setEncoderOutput(enc);

        std::vector<float> batch;
        // Selects the prompt tokens whose logits are returned, packed in this order: token 0 fills
        // the first 51864 values of batch and token 3 the rest.
        const std::vector<int> rows = {0, 3};
        QVERIFY(session.step(kPrompt, rows, batch));
        QCOMPARE(session.position(), 4);
        QCOMPARE(batch.size(), size_t(2 * 51864));

        std::vector<float> last, first;
        session.reset();
        // Row 0 of the batch was computed with three later tokens beside it. Matching it with the
        // first token decoded alone shows that later tokens do not reach back.
        QVERIFY(session.step(std::span(kPrompt).first(1), first));
        for (size_t i = 1; i < kPrompt.size(); ++i)
            QVERIFY(session.step(std::span(kPrompt).subspan(i, 1), last));
        QCOMPARE(session.position(), 4);
        QVERIFY(maxAbsDiff(first, std::vector<float>(batch.begin(), batch.begin() + 51864)) < 1e-4);
        QVERIFY(maxAbsDiff(last, std::vector<float>(batch.begin() + 51864, batch.end())) < 1e-4);

        // More tokens than a few go through matrix products instead: the same logits again.
        const std::vector<int32_t> longer = {50257, 50363, 262, 290, 318, 257, 1332};
        std::vector<float> many, single;
        session.reset();
        // Without a row list, step returns the last token's logits, so they are compared with what
        // the single steps leave behind at the end.
        QVERIFY(session.step(longer, many));
        session.reset();
        for (int32_t token : longer)
            QVERIFY(session.step(std::span(&token, 1), single));
        QVERIFY(maxAbsDiff(many, single) < 1e-4);
        // The longer sequence has replaced the cached prompt, so the prompt is decoded again. It
        // goes one token at a time because the exact comparison below needs last to come from the
        // same single-token path.
        session.reset();
        for (int32_t token : kPrompt)
            QVERIFY(session.step(std::span(&token, 1), last));

        // Rewinding keeps the shared prefix: decoding the last token again gives the same logits.
        std::vector<float> again;
        // Keeps positions 0 to 2 and drops the fourth, which is then decoded anew.
        session.truncate(3);
        QVERIFY(session.step(std::span(kPrompt).subspan(3, 1), again));
        QCOMPARE(again, last);

        // Valid ids run from 0 to 51863, so this is the first one past the end.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, session.step(std::vector<int32_t>{51864}, again));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, session.step(std::vector<int32_t>{-1}, again));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, session.step(std::vector<int32_t>{}, again));
        // The session stands at position 4, and truncate can only go back.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, session.truncate(5));
        session.reset();
        // The text context holds 448 positions. One token more is refused, exactly 448 fit, and
        // after that even a single token is refused.
        std::vector<int32_t> tooMany(449, 220);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, session.step(tooMany, again));
        std::vector<int32_t> full(448, 220);
        QVERIFY(session.step(full, again));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, session.step(std::vector<int32_t>{220}, again));
    }

    void threadCountDoesNotChangeResults_data()
    {
        QTest::addColumn<GgmlType>("type");
        QTest::addColumn<int>("heads");
        QTest::newRow("q5_1, 2 heads") << GgmlType::q5_1 << 2;
        // Fewer heads than threads: the cross-attention work is split over keys too.
        QTest::newRow("f16, 6 heads") << GgmlType::f16 << 6;
    }
    void threadCountDoesNotChangeResults()
    {
        QFETCH(GgmlType, type);
        QFETCH(int, heads);
        RandomModelRecipe recipe = testRecipe(type);
        // Keeps the head size at 64 whatever the head count: 6 heads give a state of 384.
        recipe.nState = 64 * heads;
        recipe.nHead = heads;
        auto model = WhisperModel::loadFromBytes(makeRandomModel(recipe), nullptr);
        QVERIFY(model);
        const std::vector<float> pcm = testSignal(40000);
        const Run one = runEngine(*model, pcm, 0, 1);
        // Failed runs have empty logits and would compare equal to each other, so the baseline
        // must be shown to have worked.
        QVERIFY(!one.logits.empty());
        for (int threads : {3, 4, 8}) {
            const Run many = runEngine(*model, pcm, 0, threads);
            QCOMPARE(one.mel.data, many.mel.data);
            QCOMPARE(one.logits, many.logits);
            QCOMPARE(one.stepLogits, many.stepLogits);
        }
    }

    void quantisedWeightsGiveTheirExactValues_data()
    {
        QTest::addColumn<GgmlType>("type");
        for (GgmlType t :
             {GgmlType::f16, GgmlType::q8_0, GgmlType::q5_0, GgmlType::q5_1, GgmlType::q4_0, GgmlType::q4_1})
            QTest::newRow(ggmlTypeName(t)) << t;
    }
    void quantisedWeightsGiveTheirExactValues()
    {
        // The same network stored as f32 must give the same logits up to summation order.
        QFETCH(GgmlType, type);
        auto model = WhisperModel::loadFromBytes(makeRandomModel(testRecipe(type)), nullptr);
        QVERIFY(model);
        auto expanded = WhisperModel::loadFromBytes(expandedToF32(*model), nullptr);
        QVERIFY(expanded);
        // Makes sure the rewritten file really runs on f32 weights; otherwise the comparison would
        // not test the quantised ones.
        QCOMPARE(expanded->weightType(), GgmlType::f32);
        const std::vector<float> pcm = testSignal(40000);
        const Run run = runEngine(*model, pcm, 0, 2);
        const Run ref = runEngine(*expanded, pcm, 0, 2);
        QCOMPARE(run.mel.data, ref.mel.data);
        const double diff = maxAbsDiff(run.logits, ref.logits);
        QVERIFY2(diff < 5e-4, qPrintable(QString::number(diff)));
    }

    void cancellationStopsBetweenLayers()
    {
        auto model = WhisperModel::loadFromBytes(makeRandomModel(testRecipe(GgmlType::f16)), nullptr);
        ThreadPool pool(2);
        const std::vector<float> pcm = testSignal(16000);
        const Mel mel = computeMel(pcm.data(), pcm.size(), model->melFilters(), pool);
        std::atomic<bool> cancel{true};
        // With the flag already set, encode returns null rather than a partial output.
        QVERIFY(!Encoder::encode(*model, mel, 0, pool, &cancel));

        cancel = false;
        auto enc = Encoder::encode(*model, mel, 0, pool, &cancel);
        QVERIFY(enc);
        DecoderSession session(*model, pool);
        session.setEncoderOutput(enc);
        session.setCancelFlag(&cancel);
        std::vector<float> logits;
        QVERIFY(session.step(std::span(kPrompt).first(2), logits));
        cancel = true;
        QVERIFY(!session.step(std::span(kPrompt).subspan(2, 1), logits));
        // A cancelled step drops the two tokens decoded before it too, not just its own, so the
        // caller has to feed the whole prompt again. The encoder output stays set, as the last
        // step shows.
        QCOMPARE(session.position(), 0);
        cancel = false;
        QVERIFY(session.step(kPrompt, logits));
    }

    void cancellationFromAnotherThreadEndsAnEncode()
    {
        // A wider model so one encode takes long enough for the flag to land mid-way.
        RandomModelRecipe recipe = testRecipe(GgmlType::f16);
        recipe.nState = 256;
        recipe.nHead = 4;
        recipe.nAudioLayer = 12;
        // Far too small for the ids in kPrompt, which is fine because no decoder runs in this
        // test.
        recipe.nVocab = 640;
        recipe.vocabEntries = 600;
        auto model = WhisperModel::loadFromBytes(makeRandomModel(recipe), nullptr);
        ThreadPool pool(1);
        const std::vector<float> pcm = testSignal(16000);
        const Mel mel = computeMel(pcm.data(), pcm.size(), model->melFilters(), pool);
        std::atomic<bool> cancel{false};
        std::atomic<bool> started{false};
        std::shared_ptr<const EncoderOutput> out;
        std::thread worker([&] {
            started = true;
            out = Encoder::encode(*model, mel, 0, pool, &cancel);
        });
        // The worker raises started just before it calls encode, so the flag may land before the
        // first layer or during a later one. Both must end in a null output.
        while (!started)
            std::this_thread::yield();
        cancel = true;
        // The join has to come before out is read, since out is a plain shared_ptr written by the
        // worker.
        worker.join();
        QVERIFY(!out);
    }
};

QTEST_APPLESS_MAIN(TestForward)
#include "test_forward.moc"
