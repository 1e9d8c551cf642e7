/*
 * Runs the Whisper decoding loop on given audio lengths, with no real model or sound, and checks
 * the segments, times, prompts and window positions that come out. A scripted backend plays the
 * network: it hands the seek frame and the token history to a lambda, which fills in the logits
 * that lead the loop to the wanted token. The result shows what was said. The backend's records
 * show how: encodedSeeks holds the windows encoded, calls the tokens passed in, and resets the
 * indexes in calls where decoding attempts start. A frame lasts 10 ms, a timestamp step 20 ms and
 * a full window 3000 frames.
 */
#include "support/whisper/scripted_backend.h"
#include "whisper/decoding_loop.h"
#include "whisper/decoding_options.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper_engine_error.h"

#include <QTest>

#include <cmath>
#include <map>

namespace {

// The English-only vocabulary is one token smaller than the multilingual one, so each size goes
// with its own test vocabulary: 50256 text tokens here, 50257 for kMulti. Mixing them would shift
// the special tokens.
constexpr int kEnglish = 51864;
constexpr int kMulti = 51865;

// Rounds instead of truncating, because a length such as 0.05 s has no exact binary value and
// could otherwise lose a sample: 0.05 gives 800.
std::size_t samplesFor(double seconds)
{
    return static_cast<std::size_t>(std::llround(seconds * 16000.0));
}

// Each window (by its seek frame) says its planned tokens with certainty, then ends.
struct Windows {
    // Keyed by the window's first frame, so 3000 is the window at 30 s. A window that starts at
    // any other frame than planned gets the fallback tokens.
    std::map<int, std::vector<int>> plan;
    // Left empty, it makes an unplanned window end at once without text.
    std::vector<int> fallback; // for seeks without a plan
};

} // namespace

class TestDecodingLoop : public QObject {
    Q_OBJECT

    static ScriptedBackend::Script speak(const WhisperTokenizer &tok, Windows windows)
    {
        // The tokenizer is captured by reference and must outlive the backend that holds this
        // script; the plan is copied, so callers can pass a temporary.
        return [&tok, windows](int seek, const std::vector<int> &history, std::vector<float> &logits) {
            const auto found = windows.plan.find(seek);
            const auto &tokens = found != windows.plan.end() ? found->second : windows.fallback;
            // The step is worked out from the history, not counted in the script, so a retry of
            // the same window starts again from its first planned token.
            const auto step = static_cast<std::size_t>(generatedCount(tok, history));
            favour(logits, step < tokens.size() ? tokens[step] : tok.endOfText(), 0.0f);
        };
    }

private slots:
    void contentFrames()
    {
        // One frame is 160 samples and the last one is not counted: 160000 samples make 1000 - 1 =
        // 999. With no samples the result stays at 0 instead of becoming -1.
        QCOMPARE(WhisperDecodingLoop::contentFrames(0), 0);
        QCOMPARE(WhisperDecodingLoop::contentFrames(1600), 9); // 100 ms: too short to decode
        QCOMPARE(WhisperDecodingLoop::contentFrames(samplesFor(10.0)), 999);
        QCOMPARE(WhisperDecodingLoop::contentFrames(samplesFor(65.0)), 6499);
    }

    void tooShortGivesNothing()
    {
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256));
        WhisperDecodingOptions options;
        ScriptedBackend backend(kEnglish, speak(tok, {{}, {300}}));
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        // 1600 samples are 9 frames. The script would say token 300 if asked, so an empty result
        // proves that the loop stopped before encoding anything.
        const auto result = loop.run(1600);
        QVERIFY(result.segments.empty());
        QVERIFY(backend.encodedSeeks.empty());
    }

    void languageDetection_data()
    {
        QTest::addColumn<QString>("language"); // "<none>" for no value
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("detects");
        QTest::newRow("none detects") << "<none>"
                                      << "de" << true;
        QTest::newRow("auto detects") << "auto"
                                      << "de" << true;
        QTest::newRow("given is used") << "fr"
                                       << "fr" << false;
    }
    void languageDetection()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QFETCH(bool, detects);
        const WhisperTokenizer tok(kMulti, testVocabulary(50257));
        WhisperDecodingOptions options;
        if (language != "<none>")
            options.language = language.toStdString();
        const int de = tok.languageToken("de");
        const int fr = tok.languageToken("fr");
        ScriptedBackend backend(kMulti, [&](int, const std::vector<int> &history, std::vector<float> &logits) {
            if (history.size() == 1) { // [sot] alone: the detection step
                // German beats French by a single point, so the "fr" row can only pass if the
                // given language is used without looking at these scores.
                logits[static_cast<std::size_t>(de)] = 8.0f;
                logits[static_cast<std::size_t>(fr)] = 7.0f;
                // The highest score of all goes to a token that names no language: detection has
                // to compare language tokens only, or this one would win.
                logits[static_cast<std::size_t>(tok.translate())] = 50.0f; // never a language
                return;
            }
            favour(logits, generatedCount(tok, history) == 0 ? 300 : tok.endOfText(), 0.0f);
        });
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(5.0));
        QCOMPARE(QString::fromStdString(result.language), expected);
        QCOMPARE(backend.encodedSeeks, std::vector<int>{0}); // detection reuses the first window
        const int token = tok.languageToken(expected.toStdString());
        const std::vector<int> head{tok.startOfTranscript()};
        const std::vector<int> tail{token, tok.transcribe(), tok.noTimestamps()};
        // Detection puts one extra [sot] call in front. The window's own prompt then follows in
        // two calls, [sot] alone and the rest, so it begins at index 1 after detection and at 0
        // without.
        const std::size_t first = detects ? 1 : 0;
        QCOMPARE(backend.calls.at(first), head);
        QCOMPARE(backend.calls.at(first + 1), tail);
        QCOMPARE(result.segments.size(), std::size_t(1));
    }

    void detectionProbabilities()
    {
        const WhisperTokenizer tok(kMulti, testVocabulary(50257));
        WhisperDecodingOptions options;
        ScriptedBackend backend(kMulti, [&](int, const std::vector<int> &, std::vector<float> &logits) {
            // The other 98 languages keep a logit of 0, which weighs 1 in the softmax against 3
            // for Japanese. Its share is 3 / 101, about 0.03.
            logits[static_cast<std::size_t>(tok.languageToken("ja"))] = std::log(3.0f);
        });
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        std::vector<double> probabilities;
        // Called without run(), so detection must encode the first window by itself.
        QCOMPARE(loop.detectLanguage(&probabilities), tok.languageToken("ja"));
        QCOMPARE(probabilities.size(), std::size_t(99));
        double sum = 0.0;
        for (double p : probabilities)
            sum += p;
        QVERIFY(std::abs(sum - 1.0) < 1e-9);
        QVERIFY(std::abs(probabilities[7] - 3.0 / (3.0 + 98.0)) < 1e-6); // ja is index 7
    }

    void languageErrorsAndEnglishOnly()
    {
        const WhisperTokenizer multi(kMulti, testVocabulary(50257));
        WhisperDecodingOptions options;
        options.language = "xx";
        ScriptedBackend backend(kMulti, speak(multi, {{}, {300}}));
        WhisperDecodingLoop loop(backend, multi, options, nullptr);
        // 0.05 s is too short to decode, yet the bad language must still be reported: the option
        // is checked before the early return for short audio.
        for (double seconds : {2.0, 0.05}) {
            try {
                loop.run(samplesFor(seconds));
                QFAIL("an unknown language was accepted");
            } catch (const WhisperEngineError &error) {
                QCOMPARE(error.kind(), WhisperEngineError::Kind::options);
                QVERIFY(std::string(error.what()).find("\"xx\"") != std::string::npos);
            }
        }

        // An English-only model transcribes English whatever language is asked for.
        const WhisperTokenizer english(kEnglish, testVocabulary(50256));
        // The same options object is used again, now with a real language that the English-only
        // model has to ignore.
        options.language = "de";
        ScriptedBackend enBackend(kEnglish, speak(english, {{}, {300}}));
        WhisperDecodingLoop enLoop(enBackend, english, options, nullptr);
        const auto result = enLoop.run(samplesFor(2.0));
        QCOMPARE(result.language, std::string("en"));
        QCOMPARE(enBackend.calls.at(0), std::vector<int>{english.startOfTranscript()});
        // The prompt has no language or task token here, unlike the multilingual one, where both
        // come before noTimestamps.
        QCOMPARE(enBackend.calls.at(1), std::vector<int>{english.noTimestamps()});
    }

    void windowsWithoutTimestamps()
    {
        // 65 s: windows at 0, 30 and 60 s, each one segment; earlier text conditions the next
        // window except the last, which has less than 5 s left.
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256, {{300, " one"}, {301, " two"}, {302, " three"}}));
        WhisperDecodingOptions options;
        // Long audio would otherwise be decoded with timestamps even when none are asked for, and
        // the windows would follow those stamps instead of moving on by 3000 frames.
        options.timestampsForLongAudio = false;
        ScriptedBackend backend(kEnglish, speak(tok, {{{0, {300}}, {3000, {301}}, {6000, {302}}}, {}}));
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(65.0));
        QCOMPARE(backend.encodedSeeks, (std::vector<int>{0, 3000, 6000}));
        QCOMPARE(result.segments.size(), std::size_t(3));
        QCOMPARE(result.text(), std::string(" one two three"));
        QCOMPARE(result.segments[1].start, 30.0);
        QCOMPARE(result.segments[1].end, 60.0);
        // 65 s are 6499 frames, so the last window ends at 64.99 instead of a full 30 s after its
        // start.
        QCOMPARE(result.segments[2].end, 64.99); // never past the end of the audio
        QCOMPARE(result.segments[1].tokens, std::vector<int>{301});
        QCOMPARE(loop.windows(), 3);
        QCOMPARE(loop.fallbacks(), 0);

        const int prev = tok.startOfPrev();
        const int sot = tok.startOfTranscript();
        const auto &resets = backend.resets;
        // With no retries there is one reset per window, so resets.at(1) leads to the first call
        // of the second window. Earlier text stands between startOfPrev and startOfTranscript.
        QCOMPARE(backend.calls.at(resets.at(1)), (std::vector<int>{prev, 300, sot}));
        QCOMPARE(backend.calls.at(resets.at(2)), (std::vector<int>{sot})); // 4.99 s left: no context
    }

    void contextKeepsTheLast223Tokens()
    {
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256));
        WhisperDecodingOptions options;
        options.timestampsForLongAudio = false;
        options.compressionRatioThreshold.reset(); // the planned tokens compress well
        std::vector<int> many;
        // Tokens 1000 to 1223, one more than the context holds. Each id is different, so the check
        // below can tell which end was cut.
        for (int i = 0; i < 224; ++i)
            many.push_back(1000 + i);
        ScriptedBackend backend(kEnglish, speak(tok, {{{0, many}}, {300}}));
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        // After the first window 9.99 s remain, above the 5 s limit under which the context would
        // be left out.
        loop.run(samplesFor(40.0));
        const auto &head = backend.calls.at(backend.resets.at(1));
        QCOMPARE(head.size(), std::size_t(1 + 223 + 1));
        QCOMPARE(head.front(), tok.startOfPrev());
        QCOMPARE(head.at(1), 1001); // the oldest token is dropped
        QCOMPARE(head.at(223), 1223);
    }

    void silentWindowIsDroppedAndForgotten()
    {
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256));
        WhisperDecodingOptions options;
        options.timestampsForLongAudio = false;
        ScriptedBackend backend(kEnglish, [&](int seek, const std::vector<int> &history, std::vector<float> &logits) {
            if (seek == 0) {
                if (history.back() == tok.startOfTranscript()) {
                    // Against zeros for all other tokens, 15 gives noSpeech a probability of about
                    // 0.98. It is set on the [sot] call, where the loop reads it.
                    logits[static_cast<std::size_t>(tok.noSpeech())] = 15.0f;
                    return;
                }
                // The text must be unlikely as well: a window is dropped as silent when a high
                // noSpeech meets a poor average, while a poor average alone leads to a retry.
                favour(logits, generatedCount(tok, history) == 0 ? 300 : tok.endOfText(), -3.0f);
                return;
            }
            favour(logits, generatedCount(tok, history) == 0 ? 301 : tok.endOfText(), 0.0f);
        });
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(50.0));
        QCOMPARE(result.segments.size(), std::size_t(1));
        QCOMPARE(result.segments[0].tokens, std::vector<int>{301});
        QCOMPARE(result.segments[0].start, 30.0);
        QCOMPARE(loop.fallbacks(), 0); // silence is not retried
        // The dropped text does not condition the next window.
        QCOMPARE(backend.calls.at(backend.resets.back()), std::vector<int>{tok.startOfTranscript()});
    }

    void hotWindowResetsTheContext()
    {
        // Window 30 s is unsure at low temperatures and settles at 0.6: the third window is
        // conditioned on that window's text only.
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256));
        WhisperDecodingOptions options;
        options.timestampsForLongAudio = false;
        // The script needs the backend's reset count, but the backend is built from the script.
        // The lambda captures this pointer by reference, and it is set before the loop runs.
        ScriptedBackend *self = nullptr;
        int windowStart = 0;
        ScriptedBackend backend(kEnglish, [&](int seek, const std::vector<int> &history, std::vector<float> &logits) {
            const int n = generatedCount(tok, history);
            const int token = n == 0 ? 300 + seek / 3000 : tok.endOfText();
            float lp = 0.0f;
            if (seek == 3000) {
                // Notes the reset count once, at the first step after [sot] in the 30 s window.
                // Later resets minus this number give the attempt, starting from 0.
                if (n == 0 && history.back() != tok.startOfTranscript() && windowStart < 0)
                    windowStart = static_cast<int>(self->resets.size());
                const int attempt = static_cast<int>(self->resets.size()) - (windowStart > 0 ? windowStart : 0);
                // Attempts 0, 1 and 2 stay unsure and the fourth one is certain, which makes the
                // loop go up three temperature steps.
                lp = attempt < 3 ? -3.0f : 0.0f;
            } else if (seek == 0) {
                windowStart = -1;
            }
            favour(logits, token, lp);
        });
        self = &backend;
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(70.0));
        QCOMPARE(result.segments.size(), std::size_t(3));
        QVERIFY(result.segments[1].temperature >= 0.5f);
        const int prev = tok.startOfPrev();
        const int sot = tok.startOfTranscript();
        // Token 300 from the first window is gone although 9.99 s remain, enough for a context.
        QCOMPARE(backend.calls.at(backend.resets.back()), (std::vector<int>{prev, 301, sot}));
    }

    void timestampSegmentsAndSeek_data()
    {
        QTest::addColumn<bool>("withoutTimestamps");
        QTest::newRow("timestamps asked for") << false;
        // Both rows expect the same outcome: 45 s do not fit one window, so timestamps are used
        // even when the options decline them.
        QTest::newRow("long audio without timestamps") << true;
    }
    void timestampSegmentsAndSeek()
    {
        QFETCH(bool, withoutTimestamps);
        // 45 s with timestamps. Window 0: two segments, then an opening pair with no text: the
        // next window starts at that last timestamp (24 s). Window 24 s: one segment ending in a
        // single timestamp: the rest of the window is done.
        const WhisperTokenizer tok(kEnglish,
                                   testVocabulary(50256, {{300, " caf\xC3"}, {301, "\xA9 ok"}, {302, " end"}}));
        WhisperDecodingOptions options;
        options.withoutTimestamps = withoutTimestamps;
        const int b = tok.timestampBegin();
        ScriptedBackend backend(
            kEnglish,
            speak(tok, {{{0, {b, 300, b + 500, b + 500, 301, b + 1200, b + 1200}}, {2400, {b, 302, b + 300}}}, {}}));
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(45.0));
        // No third window follows: the single closing stamp marks the window from 24 s as
        // finished, and a full window from there reaches past the end of the audio.
        QCOMPARE(backend.encodedSeeks, (std::vector<int>{0, 2400}));
        QCOMPARE(backend.calls.at(1), std::vector<int>{b + 0}); // [sot] was the whole prompt
        QCOMPARE(result.segments.size(), std::size_t(3));
        // A character split across the segment boundary moves whole into the second segment.
        QCOMPARE(result.segments[0].text, std::string(" caf"));
        QCOMPARE(result.segments[1].text, std::string("\xC3\xA9 ok"));
        QCOMPARE(result.segments[2].text, std::string(" end"));
        QCOMPARE(result.segments[0].start, 0.0);
        QCOMPARE(result.segments[0].end, 10.0);
        QCOMPARE(result.segments[1].start, 10.0);
        QCOMPARE(result.segments[1].end, 24.0);
        QCOMPARE(result.segments[2].start, 24.0);
        QCOMPARE(result.segments[2].end, 30.0);
        // Only the text moves across the boundary; each segment keeps its own tokens, stamps
        // included.
        QCOMPARE(result.segments[0].tokens, (std::vector<int>{b, 300, b + 500}));
        QCOMPARE(result.textTokens(tok.endOfText()), (std::vector<int>{300, 301, 302}));
    }

    void windowCutShortResumesAfterItsLastTimestamp()
    {
        // The sample length stops a window mid-text: it keeps its text up to the last timestamp
        // (2 s) and the next window starts there, even though that timestamp closed a segment.
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256));
        WhisperDecodingOptions options;
        options.withoutTimestamps = false;
        // The long run of one repeated token compresses so well that the check would reject the
        // window and retry it.
        options.compressionRatioThreshold.reset();
        const int b = tok.timestampBegin();
        std::vector<int> first{b, 300, b + 100};
        for (int i = 0; i < 300; ++i)
            first.push_back(301);
        // The window at 200 has no plan and uses the fallback, which opens with text instead of a
        // stamp.
        ScriptedBackend backend(kEnglish, speak(tok, {{{0, first}}, {302, b + 50}}));
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(20.0));
        QCOMPARE(backend.encodedSeeks, (std::vector<int>{0, 200}));
        QCOMPARE(result.segments.size(), std::size_t(2));
        // The repeated 301 tokens after the stamp are thrown away, since the next window decodes
        // that audio again.
        QCOMPARE(result.segments[0].tokens, (std::vector<int>{b, 300, b + 100}));
        QCOMPARE(result.segments[1].start, 2.0);
    }

    void timestampWindowWithoutStamps()
    {
        // The first token is text: its most likely timestamp opens the segment; text left at the
        // end runs to the end of the window.
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256));
        WhisperDecodingOptions options;
        options.withoutTimestamps = false;
        const int b = tok.timestampBegin();
        ScriptedBackend backend(kEnglish, [&](int, const std::vector<int> &history, std::vector<float> &logits) {
            const int n = generatedCount(tok, history);
            // Raised at every step but never chosen, because the script favours a text token or
            // the end each time. It only serves to date the opening.
            logits[static_cast<std::size_t>(b + 25)] = 3.0f; // 0.5 s, the likeliest stamp
            favour(logits, n < 2 ? 300 + n : tok.endOfText(), 0.0f);
        });
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(8.0));
        QCOMPARE(result.segments.size(), std::size_t(1));
        QCOMPARE(result.segments[0].start, 0.5);
        QCOMPARE(result.segments[0].end, 7.99);
        // The derived start of 0.5 s goes into the segment's time only; no stamp is added to its
        // tokens.
        QCOMPARE(result.segments[0].tokens, (std::vector<int>{300, 301}));
    }

    void incompleteCharacterAtTheEnd()
    {
        // The token ends with the first two bytes of a three-byte UTF-8 character, and no later
        // token brings the third.
        const WhisperTokenizer tok(kEnglish, testVocabulary(50256, {{300, " x\xE2\x82"}}));
        WhisperDecodingOptions options;
        ScriptedBackend backend(kEnglish, speak(tok, {{}, {300}}));
        WhisperDecodingLoop loop(backend, tok, options, nullptr);
        const auto result = loop.run(samplesFor(3.0));
        // The two stray bytes become a single replacement character, so the text stays valid
        // UTF-8.
        QCOMPARE(result.text(), std::string(" x\xEF\xBF\xBD"));
    }
};

QTEST_APPLESS_MAIN(TestDecodingLoop)
#include "test_decoding_loop.moc"
