// Token-for-token output of the whole engine (mel, encoder, decoder, decoding rules) on seeded
// random models of the published shapes, against the tokens recorded in golden_tokens.json.
// Any change that moves a float somewhere in the pipeline far enough to flip a greedy choice
// shows here; speed work must keep these exactly.
//
// The recorded tokens were checked to be the same with the portable kernels
// (VANTELO_WHISPER_PORTABLE=1), with the AVX2 kernels, and with OpenBLAS's Sandybridge,
// Haswell and SkylakeX kernels (OPENBLAS_CORETYPE), so they do not depend on the processor;
// whisper/test_golden_tokens_portable runs a few rows through the portable kernels in CI.
//
// To record again after an intended change of results (never to make a speed change pass):
//   VANTELO_WHISPER_GOLDEN_RECORD=tests/whisper/golden_tokens.json build/bin/t_whisper_test_golden_tokens
#include "support/whisper/random_model.h"
#include "whisper/whisper_engine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>

using whisper::GgmlType;

Q_DECLARE_METATYPE(whisper::GgmlType)

namespace {

// A rising chirp over a second tone with seeded noise: enough structure for the encoder to
// produce varied activations.
std::vector<float> testAudio(double seconds)
{
    std::vector<float> pcm(static_cast<size_t>(seconds * 16000.0));
    uint64_t s = 11;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double noise = static_cast<double>(s >> 40) / static_cast<double>(1ull << 24) - 0.5;
        pcm[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (180 + 120 * t) * t)
                                    + 0.15 * std::sin(2 * M_PI * 900 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t))
                                    + 0.04 * noise);
    }
    return pcm;
}

QJsonObject toJson(const WhisperTranscription &result)
{
    QJsonArray segments;
    for (const WhisperSegment &segment : result.segments) {
        QJsonArray tokens;
        for (int t : segment.tokens)
            tokens.append(t);
        segments.append(
            QJsonObject{{"tokens", tokens},
                        {"text", QString::fromUtf8(segment.text.data(), static_cast<qsizetype>(segment.text.size()))}});
    }
    return QJsonObject{{"language", QString::fromStdString(result.language)}, {"segments", segments}};
}

} // namespace

class TestGoldenTokens : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QJsonObject m_expected;
    QString m_recordPath;
    QJsonObject m_recorded;

    // One file per shape and type for the whole run.
    std::string modelPath(const QString &shape, GgmlType type)
    {
        const QString name = QStringLiteral("%1-%2.bin").arg(shape, QString::fromLatin1(whisper::ggmlTypeName(type)));
        const std::string path = m_dir.filePath(name).toStdString();
        if (!QFile::exists(QString::fromStdString(path))) {
            whisper::fixture::RandomModelRecipe recipe = whisper::fixture::presetRecipe(shape.toStdString());
            recipe.weightType = type;
            recipe.seed = 2026;
            std::string error;
            if (!whisper::fixture::writeRandomModel(path, recipe, &error))
                qFatal("%s", error.c_str());
        }
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_recordPath = qEnvironmentVariable("VANTELO_WHISPER_GOLDEN_RECORD");
        if (!m_recordPath.isEmpty())
            return;
        QFile file(QStringLiteral(VNT_WHISPER_TEST_DIR "/golden_tokens.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        QVERIFY2(doc.isObject(), qPrintable(error.errorString()));
        m_expected = doc.object();
    }

    void cleanupTestCase()
    {
        if (m_recordPath.isEmpty())
            return;
        QFile file(m_recordPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(m_recorded).toJson(QJsonDocument::Indented));
    }

    void sameTokensAsRecorded_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<GgmlType>("type");
        QTest::addColumn<int>("threads");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<int>("sampleLength");
        QTest::addColumn<int>("fallbacks");
        // Every weight type on the smallest shape; the wider shapes on fewer types, since
        // their files take seconds to write and their windows seconds to encode on a small
        // CI machine. Thread counts vary so that no split of the work is baked in.
        QTest::newRow("tiny-f16") << "tiny" << GgmlType::f16 << 2 << 4.0 << false << 48 << 5;
        QTest::newRow("tiny-f16-greedy") << "tiny" << GgmlType::f16 << 1 << 4.0 << false << 48 << 0;
        QTest::newRow("tiny-f16-timestamps") << "tiny" << GgmlType::f16 << 3 << 12.0 << true << 48 << 5;
        QTest::newRow("tiny-f32") << "tiny" << GgmlType::f32 << 3 << 4.0 << false << 48 << 5;
        QTest::newRow("tiny-q5_0") << "tiny" << GgmlType::q5_0 << 1 << 4.0 << false << 48 << 5;
        QTest::newRow("tiny-q8_0") << "tiny" << GgmlType::q8_0 << 4 << 12.0 << true << 48 << 5;
        // Two windows: the second is prompted with the first's text (a many-token step).
        QTest::newRow("tiny-f16-two-windows") << "tiny" << GgmlType::f16 << 3 << 36.0 << false << 32 << 5;
        QTest::newRow("base-f16") << "base" << GgmlType::f16 << 2 << 4.0 << false << 32 << 5;
        QTest::newRow("small-q5_0") << "small" << GgmlType::q5_0 << 2 << 4.0 << false << 24 << 5;
    }
    void sameTokensAsRecorded()
    {
        QFETCH(QString, shape);
        QFETCH(GgmlType, type);
        QFETCH(int, threads);
        QFETCH(double, seconds);
        QFETCH(bool, timestamps);
        QFETCH(int, sampleLength);
        QFETCH(int, fallbacks);
        const QString row = QString::fromLatin1(QTest::currentDataTag());

        WhisperEngine::LoadOptions load;
        load.threads = threads;
        load.prewarm = false;
        const auto engine = WhisperEngine::load(modelPath(shape, type), load);
        const std::vector<float> audio = testAudio(seconds);
        WhisperDecodingOptions options;
        options.temperatureFallbackCount = fallbacks;
        options.sampleLength = sampleLength;
        options.withoutTimestamps = !timestamps;
        // A random model's windows look like silence; keep their text.
        options.noSpeechThreshold.reset();
        options.maxInitialTimestamp = 1.0f;
        const WhisperTranscription result = engine->transcribe(audio.data(), audio.size(), options);
        const QJsonObject actual = toJson(result);
        qInfo("%s: encode %.0f ms, decode %.0f ms for %d steps", qPrintable(row), result.timings.encodeMs,
              result.timings.decodeMs, result.timings.decodeTokens);
        QVERIFY(!result.segments.empty());

        if (!m_recordPath.isEmpty()) {
            m_recorded.insert(row, actual);
            return;
        }
        QVERIFY2(m_expected.contains(row), qPrintable("nothing recorded for " + row));
        const QJsonObject expected = m_expected.value(row).toObject();
        QCOMPARE(actual.value("language").toString(), expected.value("language").toString());
        const QJsonArray got = actual.value("segments").toArray(), want = expected.value("segments").toArray();
        for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i) {
            const QJsonObject g = got.at(i).toObject(), w = want.at(i).toObject();
            // Tokens first: the first differing position says where decoding went apart.
            const QJsonArray gt = g.value("tokens").toArray(), wt = w.value("tokens").toArray();
            for (qsizetype k = 0; k < std::min(gt.size(), wt.size()); ++k)
                QVERIFY2(gt.at(k) == wt.at(k),
                         qPrintable(QStringLiteral("segment %1, token %2: %3, recorded %4")
                                        .arg(i)
                                        .arg(k)
                                        .arg(gt.at(k).toInt())
                                        .arg(wt.at(k).toInt())));
            QCOMPARE(gt.size(), wt.size());
            QCOMPARE(g.value("text").toString(), w.value("text").toString());
        }
        QCOMPARE(got.size(), want.size());
    }
};

QTEST_GUILESS_MAIN(TestGoldenTokens)
#include "test_golden_tokens.moc"
