// Model file reading: every field, every weight type, and bad files that must fail cleanly.
#include "support/whisper/quantize.h"
#include "support/whisper/random_model.h"
#include "whisper/model.h"
#include "whisper/model_weights.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace whisper;
using namespace whisper::fixture;

// Lets GgmlType travel through QVariant, which the data columns and QFETCH rely on. The macro
// specializes a Qt template, so it has to stay outside the anonymous namespace and use the
// qualified name.
Q_DECLARE_METATYPE(whisper::GgmlType)

namespace {

std::unique_ptr<WhisperModel> loadBytes(const std::vector<uint8_t> &bytes, std::string *error)
{
    return WhisperModel::loadFromBytes(bytes, error);
}

// A small vocabulary keeps these files under a megabyte.
RandomModelRecipe smallSpec()
{
    // nVocab goes into the header and vocabEntries is the number of strings stored in the file.
    // Keeping 640 and 600 apart shows a reader that mixes the two up, and leaves 40 ids without a
    // string.
    RandomModelRecipe recipe;
    recipe.nVocab = 640;
    recipe.vocabEntries = 600;
    return recipe;
}

// The small model, made once.
const std::vector<uint8_t> &defaultModel()
{
    // Tests share this buffer by const reference, so one that damages bytes must work on its own
    // copy.
    static const std::vector<uint8_t> bytes = makeRandomModel(smallSpec());
    return bytes;
}

// Overwrites four bytes in place, so the size and all later offsets stay the same. There is no
// bounds check: the caller must keep off + 4 within the buffer.
void putI32(std::vector<uint8_t> &b, size_t off, int32_t v)
{
    std::memcpy(b.data() + off, &v, 4);
}

// Offset of the first tensor record of a file made by the fixture.
size_t firstTensorOffset(const RandomModelRecipe &recipe)
{
    // The 48 bytes are the magic and eleven int32 fields; the next 8 are the filter row and bin
    // counts, then come the float filters and the 4-byte vocabulary count. With 80 mels that is 48
    // + 8 + 64320 + 4 = 64380, where the first vocabulary entry starts.
    size_t off = 48 + 8 + static_cast<size_t>(recipe.nMels) * 201 * 4 + 4;
    // Each entry is a 4-byte length followed by its bytes, with no terminator. The recipe must be
    // the one the file was made from, since the string lengths move the result.
    for (const std::string &t : randomModelVocabulary(recipe))
        off += 4 + t.size();
    return off;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. Most tests build a valid file in memory, change at most one thing and load it, so
// a failure points to one check in the reader. Anything added here should keep the rest of the
// file valid, or a different check may answer first.
class TestModelFile : public QObject {
    Q_OBJECT

private slots:
    // The ftype column is the header value expected for each weight type. The test passes only the
    // weight type to the fixture and compares the loaded ftype unreduced, so 2002 must come back
    // as 2002.
    void readsEveryWeightType_data()
    {
        QTest::addColumn<GgmlType>("type");
        QTest::addColumn<int>("ftype");
        QTest::newRow("f32") << GgmlType::f32 << 0;
        QTest::newRow("f16") << GgmlType::f16 << 1;
        QTest::newRow("q4_0") << GgmlType::q4_0 << 2002;
        QTest::newRow("q4_1") << GgmlType::q4_1 << 2003;
        QTest::newRow("q5_0") << GgmlType::q5_0 << 2008;
        QTest::newRow("q5_1") << GgmlType::q5_1 << 2009;
        QTest::newRow("q8_0") << GgmlType::q8_0 << 2007;
    }
    void readsEveryWeightType()
    {
        QFETCH(GgmlType, type);
        QFETCH(int, ftype);
        RandomModelRecipe recipe = smallSpec();
        recipe.nHead = 2;
        // Different layer counts for audio and text make a reader that swaps the two fields fail.
        recipe.nAudioLayer = 2;
        recipe.nTextLayer = 3;
        recipe.weightType = type;
        std::string error;
        const auto bytes = makeRandomModel(recipe);
        auto model = loadBytes(bytes, &error);
        QVERIFY2(model, error.c_str());
        const Hparams &hp = model->hparams();
        QCOMPARE(hp.nVocab, 640);
        QCOMPARE(hp.nAudioCtx, 1500);
        QCOMPARE(hp.nAudioState, 64);
        QCOMPARE(hp.nAudioHead, 2);
        QCOMPARE(hp.nAudioLayer, 2);
        QCOMPARE(hp.nTextCtx, 448);
        QCOMPARE(hp.nTextState, 64);
        QCOMPARE(hp.nTextHead, 2);
        QCOMPARE(hp.nTextLayer, 3);
        QCOMPARE(hp.nMels, 80);
        QCOMPARE(hp.ftype, ftype);
        QCOMPARE(model->weightType(), type);
        QVERIFY(!model->isMultilingual());
        QCOMPARE(model->vocabulary().size(), size_t(600));
        QCOMPARE(model->fileSize(), bytes.size());
        // 11 tensors lie outside the blocks, each encoder block has 15 and each decoder block 24,
        // because cross attention adds its own weights and norm. Here that gives 11 + 30 + 72 =
        // 113.
        QCOMPARE(model->tensors().size(), size_t(11 + 15 * 2 + 24 * 3));

        const Tensor *tok = model->tensor("decoder.token_embedding.weight");
        QVERIFY(tok);
        QCOMPARE(tok->type, type);
        // ne[0] is the length of a row and ne[1] the number of rows, so rows() and cols() give the
        // dimensions in the opposite order to ne.
        QCOMPARE(tok->ne[0], int64_t(64));
        QCOMPARE(tok->ne[1], int64_t(640));
        QCOMPARE(tok->rows(), int64_t(640));
        QCOMPARE(tok->cols(), int64_t(64));
        const Tensor *conv = model->tensor("encoder.conv1.weight");
        // Convolution weights don't follow the quantized types: they are f32 in an f32 model and
        // f16 in the others.
        QCOMPARE(conv->type, type == GgmlType::f32 ? GgmlType::f32 : GgmlType::f16);
        QCOMPARE(conv->rows(), int64_t(64));
        // The kernel has three dimensions, and cols() folds the inner two together: 80 mels times
        // a width of 3 gives 240.
        QCOMPARE(conv->cols(), int64_t(80 * 3));
        QCOMPARE(model->tensor("encoder.conv2.bias")->type, GgmlType::f32);
        QCOMPARE(model->weights().decoder.size(), size_t(3));
        QVERIFY(model->weights().decoder[2].cross.valueBias);
        // Key projections have no bias in this architecture, so looking one up by name must give
        // null while the value bias above is present.
        QVERIFY(!model->tensor("decoder.blocks.0.cross_attn.key.bias"));

        // Every tensor's data starts on a 64-byte boundary and holds the bytes that follow its
        // record's name in the file.
        for (const Tensor &t : model->tensors()) {
            QVERIFY2(reinterpret_cast<uintptr_t>(t.data) % 64 == 0, t.name.c_str());
            // Takes the first match in the whole file, which works only while no tensor name also
            // appears earlier, in the vocabulary or inside another record's name. Data follows the
            // name directly, with no padding.
            const auto name = std::search(bytes.begin(), bytes.end(), t.name.begin(), t.name.end());
            QVERIFY2(name != bytes.end(), t.name.c_str());
            const auto data = name + static_cast<std::ptrdiff_t>(t.name.size());
            QVERIFY2(std::equal(data, data + static_cast<std::ptrdiff_t>(t.bytes), t.data), t.name.c_str());
        }

        // Filters as written, bit for bit; a known entry of the Slaney table.
        const MelFilters &f = model->melFilters();
        QCOMPARE(f.nMel, 80);
        QCOMPARE(f.nFft, 201);
        QCOMPARE(f.data, slaneyMelFilters(80));
        // The comparison above only shows that the table equals what slaneyMelFilters returns;
        // this range pins an actual value. Rows are stored one after another, so index 1 is row 0,
        // bin 1.
        QVERIFY(f.data[1] > 0.02f && f.data[1] < 0.03f); // band 0 peaks at bin 1 (40 Hz)
    }

    // Ids follow the GPT-2 byte order: the 188 printable bytes come first, starting with "!", then
    // the rest in ascending order. Byte 0 is therefore id 188 and the space, byte 32, is id 188 +
    // 32 = 220. Entries must be built from their stored length, as a C string would lose the zero
    // byte.
    void readsVocabularyAsRawBytes()
    {
        RandomModelRecipe recipe;
        recipe.nVocab = 51865;
        std::string error;
        auto model = loadBytes(makeRandomModel(recipe), &error);
        QVERIFY2(model, error.c_str());
        QVERIFY(model->isMultilingual());
        const auto &v = model->vocabulary();
        QCOMPARE(v.size(), size_t(50257));
        QCOMPARE(v[220], std::string(" "));
        QCOMPARE(v[0], std::string("!"));
        QCOMPARE(v[188], std::string(1, '\0'));
        QCOMPARE(v[50256], std::string());
        QCOMPARE(v, randomModelVocabulary(recipe));
    }

    // The limit is inclusive: 640 entries fill every id of nVocab, and a file with no entries is
    // valid too.
    void acceptsAnyVocabularyCountUpToNVocab_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("none") << 0;
        QTest::newRow("bytes only") << 256;
        QTest::newRow("some") << 300;
        QTest::newRow("every id") << 640;
    }
    void acceptsAnyVocabularyCountUpToNVocab()
    {
        QFETCH(int, entries);
        RandomModelRecipe recipe = smallSpec();
        recipe.vocabEntries = entries;
        std::string error;
        auto model = loadBytes(makeRandomModel(recipe), &error);
        QVERIFY2(model, error.c_str());
        QCOMPARE(model->vocabulary().size(), size_t(entries));
    }

    void loadsFromFileAndReportsMissingFile()
    {
        // The process id keeps test runs that overlap from using the same file.
        const std::string path = QDir::tempPath().toStdString() + "/vantelo-whisper-model-"
            + std::to_string(QCoreApplication::applicationPid()) + ".bin";
        const RandomModelRecipe recipe = smallSpec();
        std::string error;
        QVERIFY(writeRandomModel(path, recipe, &error));
        auto model = WhisperModel::load(path, &error);
        QVERIFY2(model, error.c_str());
        // Relies on the fixture giving the same size each time it is called with one recipe.
        QCOMPARE(model->fileSize(), makeRandomModel(recipe).size());
        // Removing the file turns the same path into the missing-file case for the next load.
        std::remove(path.c_str());
        QVERIFY(!WhisperModel::load(path, &error));
        QVERIFY(error.find("cannot open") != std::string::npos);
        // Some platforms let a directory be opened like a file, so this checks only that the load
        // fails, not the message.
        QVERIFY(!WhisperModel::load(QDir::tempPath().toStdString(), &error));
    }

    void rejectsTruncatedFilesAtEveryBlock()
    {
        const RandomModelRecipe recipe = smallSpec();
        const auto &bytes = defaultModel();
        // The first record has 12 bytes of fixed fields, 8 of dimensions, 28 of name and then
        // data. Relative to this offset, +5 cuts the fixed fields, +14 the dimensions, +30 the
        // name and +100 the data, while -3 falls inside the last vocabulary entry.
        const size_t tensors = firstTensorOffset(recipe);
        // Cuts inside the header, the filters, the vocabulary, a record header, a name and data,
        // plus a spread of other places.
        std::vector<size_t> cuts = {0,
                                    3,
                                    4,
                                    20,
                                    47,
                                    48,
                                    52,
                                    1000,
                                    48 + 8 + 80 * 201 * 4,
                                    tensors - 3,
                                    tensors + 5,
                                    tensors + 14,
                                    tensors + 30,
                                    tensors + 100,
                                    bytes.size() - 1};
        // Stops at 63 because i = 64 would give the complete file, which loads.
        for (size_t i = 1; i < 64; ++i)
            cuts.push_back(bytes.size() * i / 64);
        for (size_t cut : cuts) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            std::string error;
            QVERIFY2(!loadBytes(part, &error), std::to_string(cut).c_str());
            QVERIFY(!error.empty());
        }
    }

    // Each row replaces one int32 at a byte offset of a valid file, and the expected text names
    // the check that must catch it.
    void rejectsCorruptHeaders_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("magic") << 0 << 0x46464952 << "bad magic";
        QTest::newRow("n_vocab negative") << 4 << -5 << "n_vocab";
        QTest::newRow("n_vocab huge") << 4 << 0x7fffffff << "n_vocab";
        // The file stores 600 strings, so 599 is one too few: a plausible number that only the
        // comparison with the vocabulary count can refuse.
        QTest::newRow("n_vocab below the vocabulary count") << 4 << 599 << "vocabulary";
        QTest::newRow("n_audio_ctx") << 8 << 3000 << "n_audio_ctx";
        QTest::newRow("audio state unlike text state") << 12 << 32 << "state";
        QTest::newRow("heads zero") << 16 << 0 << "head";
        // The state is 64, which 3 doesn't divide.
        QTest::newRow("heads not dividing") << 16 << 3 << "head";
        QTest::newRow("layers huge") << 20 << 1000000 << "layer";
        QTest::newRow("text ctx zero") << 24 << 0 << "n_text_ctx";
        QTest::newRow("text ctx huge") << 24 << (1 << 30) << "n_text_ctx";
        QTest::newRow("n_mels zero") << 40 << 0 << "n_mels";
        QTest::newRow("ftype k-quant") << 44 << 12 << "ftype";
        QTest::newRow("ftype negative") << 44 << -1 << "ftype";
        // 128 rows is refused because the header still says 80 mels.
        QTest::newRow("filter rows") << 48 << 128 << "mel filter";
        QTest::newRow("filter bins") << 52 << (1 << 30) << "mel filter";
        QTest::newRow("vocabulary count negative") << 48 + 8 + 80 * 201 * 4 << -1 << "vocabulary";
        QTest::newRow("vocabulary count huge") << 48 + 8 + 80 * 201 * 4 << 0x7fffffff << "vocabulary";
        // Read as an unsigned 32-bit length, -2 is 4294967294, so a bounds check that adds it to
        // the position in 32 bits could wrap around.
        QTest::newRow("first entry length huge") << 48 + 8 + 80 * 201 * 4 + 4 << -2 << "vocabulary";
    }
    void rejectsCorruptHeaders()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(QString, expected);
        // Plain auto drops the const reference and copies, which keeps the shared model intact for
        // the other tests.
        auto bytes = defaultModel();
        putI32(bytes, static_cast<size_t>(offset), value);
        std::string error;
        QVERIFY(!loadBytes(bytes, &error));
        QVERIFY2(QString::fromStdString(error).contains(expected), error.c_str());
    }

    void rejectsCorruptTensorRecords_data()
    {
        QTest::addColumn<int>("field"); // int32 index within the first record
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");
        // The first record is encoder.positional_embedding: n_dims 2, name length 28, f32, ne (64, 1500).
        QTest::newRow("n_dims zero") << 0 << 0 << "corrupt tensor record";
        QTest::newRow("n_dims huge") << 0 << (1 << 20) << "corrupt tensor record";
        QTest::newRow("name length negative") << 1 << -1 << "corrupt tensor record";
        QTest::newRow("name length huge") << 1 << 0x7fffffff << "corrupt tensor record";
        QTest::newRow("type unknown") << 2 << 13 << "unsupported tensor type";
        QTest::newRow("type retired") << 2 << 4 << "unsupported tensor type";
        // Type 1 is f16, a supported type, so this row gets past the unknown-type check and
        // reaches the one for this particular tensor.
        QTest::newRow("type wrong for an f32 table") << 2 << 1 << "wrong type";
        QTest::newRow("ne negative") << 3 << -64 << "corrupt tensor shape";
        QTest::newRow("ne wrong") << 3 << 65 << "wrong shape";
        // A positive size counts as a wrong shape, not a corrupt one. The message also shows that
        // the shape is compared before the data is read: 64 * 2147483647 floats would need about
        // 550 GB.
        QTest::newRow("ne huge") << 4 << 0x7fffffff << "wrong shape";
    }
    void rejectsCorruptTensorRecords()
    {
        QFETCH(int, field);
        QFETCH(int, value);
        QFETCH(QString, expected);
        const RandomModelRecipe recipe = smallSpec();
        auto bytes = defaultModel();
        // Fields are four bytes each, so field 3, the first dimension, lies 12 bytes into the
        // record.
        putI32(bytes, firstTensorOffset(recipe) + 4 * static_cast<size_t>(field), value);
        std::string error;
        QVERIFY(!loadBytes(bytes, &error));
        QVERIFY2(QString::fromStdString(error).contains(expected), error.c_str());
    }

    void rejectsUnknownDuplicateAndMissingTensors()
    {
        const RandomModelRecipe recipe = smallSpec();
        const auto &bytes = defaultModel();
        const size_t first = firstTensorOffset(recipe);
        // Fixed fields, two dimensions, the name and 1500 * 64 floats: 48 + 384000 = 384048 bytes.
        // The edits below need the exact size, or the reader would meet the next record out of
        // step.
        const size_t recordSize = 12 + 8 + 28 + 1500 * 64 * 4;
        std::string error;

        auto renamed = bytes;
        // The name starts after 12 + 8 bytes. Changing one letter keeps its length, so the record
        // still parses and only the lookup fails.
        renamed[first + 20] = 'E'; // "Encoder.positional_embedding"
        QVERIFY(!loadBytes(renamed, &error));
        QVERIFY2(error.find("unknown tensor") != std::string::npos, error.c_str());

        auto duplicated = bytes;
        // The source range comes from the untouched buffer, since a vector can't insert a range of
        // its own elements. The added record is complete, so repetition is its only flaw.
        duplicated.insert(duplicated.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first),
                          bytes.begin() + static_cast<std::ptrdiff_t>(first + recordSize));
        QVERIFY(!loadBytes(duplicated, &error));
        QVERIFY2(error.find("twice") != std::string::npos, error.c_str());

        auto missing = bytes;
        missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(first),
                      missing.begin() + static_cast<std::ptrdiff_t>(first + recordSize));
        QVERIFY(!loadBytes(missing, &error));
        QVERIFY2(error.find("lacks tensor 'encoder.positional_embedding'") != std::string::npos, error.c_str());

        // Ends just before the first record, a case that must report that there are no weights at
        // all instead of naming one lacking tensor.
        std::vector<uint8_t> headerOnly(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
        QVERIFY(!loadBytes(headerOnly, &error));
        QVERIFY2(error.find("no weights") != std::string::npos, error.c_str());
    }

    void survivesRandomByteDamage()
    {
        // Flipped bytes anywhere before the tensor data must give an error or a model, never a crash.
        const RandomModelRecipe recipe = smallSpec();
        const auto &bytes = defaultModel();
        const size_t first = firstTensorOffset(recipe);
        // The fixed seed makes the damage the same on every run, so a failing iteration can be
        // repeated.
        uint64_t s = 99;
        for (int i = 0; i < 300; ++i) {
            auto damaged = bytes;
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            // The first 150 rounds hit the header, filters or vocabulary, the other 150 the 4096
            // bytes from the first record on. Position and bit number come from higher bits of s,
            // as the low bits of such a generator repeat quickly.
            const size_t at = i < 150 ? (s >> 33) % first : first + (s >> 33) % 4096;
            damaged[at] ^= static_cast<uint8_t>(1u << ((s >> 20) % 8));
            std::string error;
            auto model = loadBytes(damaged, &error);
            // A flipped bit in a filter value or a weight leaves a well-formed file, so a loaded
            // model is as acceptable as a failure with a message.
            QVERIFY(model || !error.empty());
        }
    }
};

// Runs without an application object, which suffices because applicationPid() and tempPath() are
// static. The moc include below is needed since the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestModelFile)
#include "test_model_file.moc"
