/*
 * Drives the speech engine in-process, from loading a model file to transcribing generated tones,
 * with random weights in place of a trained model. Two model files, one English-only and one
 * multilingual, are written once and shared, while the tests load engines of their own. The output
 * text cannot be predicted, so the tests check what must hold for any weights: valid UTF-8, times
 * within the audio, repeatable results, and errors of the right kind.
 */
#include "support/whisper/random_model.h"
#include "whisper/whisper_engine.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>
#include <thread>

namespace {

// Two sines at 16 kHz, about 178 Hz and 28 Hz. The peak cannot exceed 0.3 * 1.5 = 0.45, well
// inside the range of -1 to 1.
std::vector<float> tone(double seconds)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000.0));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0.3f
            * static_cast<float>(std::sin(static_cast<double>(i) * 0.07)
                                 + 0.5 * std::sin(static_cast<double>(i) * 0.011));
    return out;
}

// Decodes and encodes again: invalid bytes turn into replacement characters on the way, so the
// result no longer equals the input.
bool isValidUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8()
        == QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

class TestWhisperEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::string m_english;
    std::string m_multilingual;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        whisper::fixture::RandomModelRecipe recipe; // tiny shape, full English-only vocabulary
        m_english = m_dir.filePath("english.bin").toStdString();
        QVERIFY(whisper::fixture::writeRandomModel(m_english, recipe));
        // The recipe is reused, so the second model differs from the first in vocabulary size and
        // seed alone. The one extra token is what makes it multilingual.
        recipe.nVocab = 51865;
        recipe.seed = 99;
        m_multilingual = m_dir.filePath("multilingual.bin").toStdString();
        QVERIFY(whisper::fixture::writeRandomModel(m_multilingual, recipe));
    }

    void loadErrorsAreClear()
    {
        try {
            // The call must throw, so the next line is reached only on failure. QFAIL then leaves
            // the slot.
            WhisperEngine::load(m_dir.filePath("missing.bin").toStdString());
            QFAIL("a missing file loaded");
        } catch (const WhisperEngineError &error) {
            QCOMPARE(error.kind(), WhisperEngineError::Kind::modelFile);
            QVERIFY(std::string(error.what()).find("missing.bin") != std::string::npos);
        }
        // Keeps the first 100000 bytes of a good model, so the file starts correctly and breaks
        // off later. The model has to be larger than that for this to be a cut.
        const std::string cut = m_dir.filePath("cut.bin").toStdString();
        {
            // The inner block closes the input, and the temporary output stream is flushed and
            // closed at the end of its statement, so the file is complete on disk before it is
            // loaded.
            std::ifstream in(m_english, std::ios::binary);
            std::string head(100000, '\0');
            in.read(head.data(), static_cast<std::streamsize>(head.size()));
            std::ofstream(cut, std::ios::binary) << head;
        }
        QVERIFY_THROWS_EXCEPTION(WhisperEngineError, WhisperEngine::load(cut));
    }

    void loadsPrewarmsAndTranscribes()
    {
        // One thread: tests run side by side, and a busy machine starves spinning workers.
        WhisperEngine::LoadOptions load;
        load.threads = 1;
        const auto engine = WhisperEngine::load(m_english, load);
        QCOMPARE(engine->threadCount(), 1);
        QCOMPARE(engine->info().multilingual, false);
        QCOMPARE(engine->info().vocabularySize, 51864);
        QCOMPARE(engine->endOfTextToken(), 50256);

        const std::vector<float> audio = tone(3.0);
        WhisperDecodingOptions options; // the app's options
        const WhisperTranscription first = engine->transcribe(audio.data(), audio.size(), options);
        QCOMPARE(first.language, std::string("en"));
        // Three seconds of audio fit into a single window.
        QCOMPARE(first.timings.windows, 1);
        QVERIFY(first.timings.decodeTokens >= 2);
        QVERIFY(first.timings.fallbacks <= 5);
        for (const WhisperSegment &segment : first.segments) {
            // Random weights can pick tokens that hold only part of a character, so this also
            // tests how the pieces are joined.
            QVERIFY(isValidUtf8(segment.text));
            QVERIFY(segment.end <= 3.0);
            for (int token : segment.tokens)
                QVERIFY(token < engine->endOfTextToken()); // without timestamps: text only
        }
        // Sampling is seeded: the same audio and options give the same text.
        const WhisperTranscription again = engine->transcribe(audio.data(), audio.size(), options);
        QCOMPARE(again.text(), first.text());
        QCOMPARE(again.textTokens(50256), first.textTokens(50256));

        // Thread count changes are honoured and do not change greedy results.
        options.temperatureFallbackCount = 0;
        options.sampleLength = 8;
        // A new baseline is needed because the options have just changed; the earlier results were
        // made with other limits. Without fallbacks no random sampling interferes, so the two
        // thread counts can be compared token by token.
        const auto one = engine->transcribe(audio.data(), audio.size(), options);
        // Changes the count on an engine that is already loaded and has been used.
        engine->setThreadCount(3);
        QCOMPARE(engine->threadCount(), 3);
        const auto three = engine->transcribe(audio.data(), audio.size(), options);
        QCOMPARE(one.textTokens(50256), three.textTokens(50256));
    }

    void multilingualDetectsAndHonoursLanguage()
    {
        WhisperEngine::LoadOptions load;
        load.prewarm = false;
        load.threads = 1;
        const auto engine = WhisperEngine::load(m_multilingual, load);
        QVERIFY(engine->info().multilingual);
        QCOMPARE(engine->info().languageCount, 99);
        const std::vector<float> audio = tone(2.0);
        WhisperDecodingOptions options;
        options.temperatureFallbackCount = 0;
        options.sampleLength = 8;
        // No language is set, so the engine has to detect one. With random weights it may be any
        // of them, which is why the loop below only asks that the code is known.
        const auto detected = engine->transcribe(audio.data(), audio.size(), options);
        QVERIFY(!detected.language.empty());
        bool known = false;
        // This languageCode takes an index from 0, not a token id as the tokenizer's function of
        // the same name does.
        for (int i = 0; i < engine->info().languageCount; ++i)
            known = known || engine->languageCode(i) == detected.language;
        QVERIFY(known);

        options.language = "de";
        QCOMPARE(engine->transcribe(audio.data(), audio.size(), options).language, std::string("de"));
        // An unknown language must be refused as an options error, not replaced by detection.
        options.language = "klingon";
        try {
            engine->transcribe(audio.data(), audio.size(), options);
            QFAIL("an unknown language was accepted");
        } catch (const WhisperEngineError &error) {
            QCOMPARE(error.kind(), WhisperEngineError::Kind::options);
        }
    }

    void oddInputIsHandled()
    {
        WhisperEngine::LoadOptions load;
        load.prewarm = false;
        load.threads = 1;
        const auto engine = WhisperEngine::load(m_english, load);
        WhisperDecodingOptions options;
        options.temperatureFallbackCount = 0;
        options.sampleLength = 32;
        // Nothing, and less than 100 ms: no segments, no work.
        QVERIFY(engine->transcribe(nullptr, 0, options).segments.empty());
        // 1000 samples are 62.5 ms. They are not silent, so the empty result comes from the
        // length.
        const std::vector<float> blip(1000, 0.1f);
        QVERIFY(engine->transcribe(blip.data(), blip.size(), options).segments.empty());
        // A null pointer is fine with length 0 but must throw when samples are promised.
        QVERIFY_THROWS_EXCEPTION(WhisperEngineError, engine->transcribe(nullptr, 16000, options));
        // Non-finite samples count as silence instead of poisoning the spectrogram.
        std::vector<float> broken = tone(1.0);
        broken[100] = std::nanf("");
        broken[200] = INFINITY;
        const auto result = engine->transcribe(broken.data(), broken.size(), options);
        // A NaN that got into the computation would spread to the log probabilities and show up
        // here.
        for (const WhisperSegment &segment : result.segments)
            QVERIFY(std::isfinite(segment.avgLogProb));
        // With timestamps, segments are timed inside the audio.
        options.withoutTimestamps = false;
        const std::vector<float> audio = tone(4.0);
        // The loop may run over a member of the returned temporary, because binding the member
        // keeps the whole object alive until the loop ends.
        for (const WhisperSegment &segment : engine->transcribe(audio.data(), audio.size(), options).segments) {
            QVERIFY(segment.start >= 0.0);
            // A segment may have no length, but it must not run backwards.
            QVERIFY(segment.start <= segment.end);
            QVERIFY(segment.end <= 4.0);
        }
    }

    void cancelFlag()
    {
        WhisperEngine::LoadOptions load;
        load.prewarm = false;
        load.threads = 1;
        const auto engine = WhisperEngine::load(m_english, load);
        const std::vector<float> audio = tone(2.0);
        WhisperDecodingOptions options;
        options.sampleLength = 8;
        // Set before the call, so the outcome does not depend on timing between threads.
        std::atomic<bool> cancel{true};
        try {
            engine->transcribe(audio.data(), audio.size(), options, &cancel);
            QFAIL("a cancelled transcription finished");
        } catch (const WhisperEngineError &error) {
            // Cancelling is reported through the same exception type as real errors, so callers
            // have to look at the kind to tell them apart.
            QCOMPARE(error.kind(), WhisperEngineError::Kind::cancelled);
        }
        // Loading takes the same flag and must stop as well.
        QVERIFY_THROWS_EXCEPTION(WhisperEngineError, WhisperEngine::load(m_english, {}, &cancel));
        // The engine stays usable after a cancelled call.
        cancel = false;
        // There is no catch here: an exception from this call would fail the test.
        engine->transcribe(audio.data(), audio.size(), options, &cancel);
    }
};

QTEST_GUILESS_MAIN(TestWhisperEngine)
#include "test_whisper_engine.moc"
