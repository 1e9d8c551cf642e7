/*
 * Runs the window decoder against a scripted backend, so that prompt building, temperature
 * fallback, silence detection, timestamp cuts, seeding and cancelling can be checked without a
 * model. Tests that only need fixed output describe it in a Plan; play() turns that into a logit
 * script and Harness::decode() builds a new backend and decoder around it. The others write their
 * own script and often inspect the calls, resets and truncations the backend recorded. Random
 * draws come from the harness's generator, which starts from seed 0 and carries on across decodes
 * of the same harness.
 */
#include "support/whisper/scripted_backend.h"
#include "whisper/decoding_options.h"
#include "whisper/decoding_window.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper_engine_error.h"

#include <QTest>

#include <cmath>

namespace {

// The multilingual layout has one id more, and its special tokens sit one higher: start of
// transcript is 50258 instead of 50257.
constexpr int kEnglish = 51864;
constexpr int kMulti = 51865;

// Plays one planned token sequence per attempt (the last plan repeats), each token with the
// log-probability given for it; the end of text follows the plan.
struct Plan {
    // Has to be spelled out, since the constructor below removes the implicit one and several
    // tests fill a Plan field by field.
    Plan() = default;
    // Left implicit so that a test can pass nested braces straight to decode(): the outer list
    // holds attempts, each inner list the tokens of one attempt.
    Plan(std::vector<std::vector<int>> planned)
        : tokens(std::move(planned))
    {
    }

    std::vector<std::vector<int>> tokens;
    std::vector<std::vector<float>> logProbs; // per attempt; missing entries are 0 (certain)
    float noSpeechLogit = 0.0f; // at the start-of-transcript position
};

// The script is made before its backend exists, so it takes the address of a pointer that is
// filled in afterwards and reads it on each call. The plan is copied into the script, but tok is
// held by reference and must outlive it.
ScriptedBackend::Script play(const WhisperTokenizer &tok, const Plan &plan, const ScriptedBackend *const *self)
{
    return [&tok, plan, self](int, const std::vector<int> &history, std::vector<float> &logits) {
        // Answers the start-of-transcript position with the no-speech logit alone and favours no
        // token. That suits prompts that go on after this position; where it is the last one, the
        // first token would be picked from these logits.
        if (plan.noSpeechLogit != 0.0f && history.back() == tok.startOfTranscript()) {
            logits[static_cast<std::size_t>(tok.noSpeech())] = plan.noSpeechLogit;
            return;
        }
        // The number of resets tells which attempt is running, so this needs one reset per
        // attempt, which holds while the backend may not truncate. On the third attempt with two
        // plans, min(2, 1) picks plan 1 again. Both sizes must be at least 1, or the unsigned
        // subtraction wraps.
        const auto attempt = std::min((*self)->resets.size() - 1, plan.tokens.size() - 1);
        const auto &tokens = plan.tokens[attempt];
        const auto step = static_cast<std::size_t>(generatedCount(tok, history));
        // The step comes from the history and not from a counter, so a new attempt starts at the
        // first planned token by itself.
        const int token = step < tokens.size() ? tokens[step] : tok.endOfText();
        float lp = 0.0f;
        if (attempt < plan.logProbs.size() && step < plan.logProbs[attempt].size())
            lp = plan.logProbs[attempt][step];
        favour(logits, token, lp);
    };
}

struct Harness {
    WhisperTokenizer tok;
    WhisperDecodingOptions options;
    // The running script reads this member through its address, so a harness must stay where it is
    // while its backend is in use.
    ScriptedBackend *self = nullptr;
    std::unique_ptr<ScriptedBackend> backend;
    std::mt19937 rng{0};

    explicit Harness(int nVocab = kEnglish)
        : tok(nVocab, testVocabulary(nVocab >= kMulti ? 50257 : 50256))
    {
    }

    // Each call gets a new backend with no resets recorded, so a plan starts again from its first
    // attempt even when the harness is reused. Options and generator carry over from call to call.
    WhisperWindowResult decode(const Plan &plan, WhisperWindowRequest request = {}, int textContext = 448)
    {
        backend = std::make_unique<ScriptedBackend>(tok.vocabularySize(), play(tok, plan, &self), textContext);
        // Must be set before decoding starts, because the script looks up the reset count through
        // it.
        self = backend.get();
        // Zero means not given and becomes 1000 frames, or 10 s, so a window with no audio left
        // cannot be tested through this helper.
        if (request.framesRemaining == 0)
            request.framesRemaining = 1000;
        WhisperWindowDecoder decoder(*backend, tok, options, rng, nullptr);
        return decoder.decode(request);
    }
};

std::vector<int> repeated(int token, int count)
{
    return std::vector<int>(static_cast<std::size_t>(count), token);
}

} // namespace

class TestDecodingWindow : public QObject {
    Q_OBJECT

private slots:
    void prompts_data()
    {
        QTest::addColumn<int>("nVocab");
        QTest::addColumn<bool>("withoutTimestamps");
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QList<int>>("context");
        QTest::addColumn<float>("temperature");
        QTest::addColumn<QList<int>>("expected");
        // ids: English-only sot 50257, not 50362, prev 50360; multilingual sot 50258, de 50261,
        // transcribe 50359, translate 50358, not 50363, prev 50361.
        QTest::newRow("english-only") << kEnglish << true << false << QList<int>{} << 0.0f << QList<int>{50257, 50362};
        // With timestamps on, the no-timestamps token is left out, and the English-only prompt
        // shrinks to the start of transcript.
        QTest::newRow("english-only, timestamps")
            << kEnglish << false << false << QList<int>{} << 0.0f << QList<int>{50257};
        QTest::newRow("multilingual") << kMulti << true << false << QList<int>{} << 0.0f
                                      << QList<int>{50258, 50261, 50359, 50363};
        QTest::newRow("multilingual translate, timestamps")
            << kMulti << false << true << QList<int>{} << 0.0f << QList<int>{50258, 50261, 50358};
        // Context goes in front of the start of transcript, led by the previous-text token. 0.4
        // still keeps it and 0.6 in the next row does not, so the cut-off lies between them.
        QTest::newRow("with context") << kEnglish << true << false << QList<int>{300, 301} << 0.4f
                                      << QList<int>{50360, 300, 301, 50257, 50362};
        QTest::newRow("context dropped when hot")
            << kEnglish << true << false << QList<int>{300, 301} << 0.6f << QList<int>{50257, 50362};
    }
    void prompts()
    {
        QFETCH(int, nVocab);
        QFETCH(bool, withoutTimestamps);
        QFETCH(bool, translate);
        QFETCH(QList<int>, context);
        QFETCH(float, temperature);
        QFETCH(QList<int>, expected);
        Harness h(nVocab);
        h.options.withoutTimestamps = withoutTimestamps;
        h.options.task = translate ? WhisperDecodingOptions::Task::translate : WhisperDecodingOptions::Task::transcribe;
        WhisperWindowRequest request;
        request.context.assign(context.begin(), context.end());
        // Set for the English-only rows too, whose expected prompts hold neither a language nor a
        // task token: the layout decides, not the request.
        request.languageToken = h.tok.languageToken("de");
        ScriptedBackend backend(nVocab, [](int, const std::vector<int> &, std::vector<float> &) {});
        WhisperWindowDecoder decoder(backend, h.tok, h.options, h.rng, nullptr);
        const std::vector<int> prompt = decoder.prompt(request, temperature);
        QCOMPARE(QList<int>(prompt.begin(), prompt.end()), expected);

        // The prompt is fed in two parts: up to the start of transcript (whose logits give the
        // no-speech probability), then the rest.
        decoder.decodeOnce(request, temperature);
        // With context the first part has more than one token: [50360, 300, 301, 50257] is fed
        // first, then [50362].
        const auto sot = std::find(prompt.begin(), prompt.end(), h.tok.startOfTranscript());
        QCOMPARE(backend.calls.at(0), std::vector<int>(prompt.begin(), sot + 1));
        // The English-only prompt with timestamps ends at the start of transcript, so there is no
        // second part to compare.
        if (sot + 1 != prompt.end())
            QCOMPARE(backend.calls.at(1), std::vector<int>(sot + 1, prompt.end()));
    }

    void confidentGreedyDecodeIsKept()
    {
        Harness h;
        const auto r = h.decode({{{300, 301, 302}}});
        QCOMPARE(r.tokens, (std::vector<int>{300, 301, 302}));
        QCOMPARE(r.attempts, 1);
        QCOMPARE(r.temperature, 0.0f);
        QVERIFY(r.avgLogProb > -0.01f);
        QVERIFY(!r.silent);
        QVERIFY(!r.reachedLimit);
    }

    void temperatures_data()
    {
        QTest::addColumn<int>("fallbacks");
        QTest::addColumn<float>("increment");
        QTest::addColumn<QList<float>>("expected");
        // Five fallbacks make six attempts, as the first one at 0.0 is not a fallback. The size
        // check also guards the last value: rounding in steps of 0.2 must not push 1.0 over the
        // limit.
        QTest::newRow("app") << 5 << 0.2f << QList<float>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
        QTest::newRow("two fallbacks") << 2 << 0.2f << QList<float>{0.0f, 0.2f, 0.4f};
        // The next step would be 1.2, so the list ends at 0.9 although more fallbacks are
        // permitted.
        QTest::newRow("never above 1") << 9 << 0.3f << QList<float>{0.0f, 0.3f, 0.6f, 0.9f};
        // Without an increment each retry would repeat the same temperature, so a single attempt
        // is left.
        QTest::newRow("no increment") << 5 << 0.0f << QList<float>{0.0f};
    }
    void temperatures()
    {
        QFETCH(int, fallbacks);
        QFETCH(float, increment);
        QFETCH(QList<float>, expected);
        Harness h;
        h.options.temperatureFallbackCount = fallbacks;
        h.options.temperatureIncrementOnFallback = increment;
        ScriptedBackend backend(kEnglish, [](int, const std::vector<int> &, std::vector<float> &) {});
        WhisperWindowDecoder decoder(backend, h.tok, h.options, h.rng, nullptr);
        const auto temps = decoder.temperatures();
        QCOMPARE(temps.size(), static_cast<std::size_t>(expected.size()));
        for (std::size_t i = 0; i < temps.size(); ++i)
            QVERIFY(std::abs(temps[i] - expected[static_cast<qsizetype>(i)]) < 1e-5f);
    }

    void fallbackRules_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<float>("temperature");
        QTest::newRow("low average log-probability: all five fallbacks") << 0 << 6 << 1.0f;
        QTest::newRow("repetition loop: one fallback") << 1 << 2 << 0.2f;
        QTest::newRow("unsure first token: one fallback") << 2 << 2 << 0.2f;
        QTest::newRow("first token sure enough: kept") << 3 << 1 << 0.0f;
        QTest::newRow("average just above the threshold: kept") << 4 << 1 << 0.0f;
    }
    void fallbackRules()
    {
        QFETCH(int, rule);
        QFETCH(int, attempts);
        QFETCH(float, temperature);
        Harness h;
        Plan plan;
        switch (rule) {
        case 0: // every attempt unsure everywhere
            // The single plan repeats for all six attempts and none passes, so the result is that
            // of the last one, at 1.0. The third log-probability belongs to the end of text, which
            // counts in the average.
            plan.tokens = {{300, 301}};
            plan.logProbs = {{-3.0f, -3.0f, -3.0f}};
            break;
        case 1: // a confident loop of " the", then a clean attempt
            // No log-probabilities are given, so all tokens are certain and only the compression
            // ratio can reject the loop.
            plan.tokens = {repeated(300, 40), {301, 302}};
            break;
        case 2: // the first token at -2 (average fine), then a clean attempt
            plan.tokens = {{300, 301, 302, 303, 304, 305}, {300, 301}};
            // The average is -2 / 7 = -0.29, counting six tokens and the end, so the first token
            // alone causes the fallback. Together with the -1.2 of the next case this places the
            // limit between the two.
            plan.logProbs = {{-2.0f}};
            break;
        case 3:
            plan.tokens = {{300, 301, 302, 303, 304, 305}};
            plan.logProbs = {{-1.2f}};
            break;
        case 4: // average of three tokens and the end: -0.9
            plan.tokens = {{300, 301, 302}};
            plan.logProbs = {{-0.9f, -0.9f, -0.9f, -0.9f}};
            break;
        }
        const auto r = h.decode(plan);
        QCOMPARE(r.attempts, attempts);
        QVERIFY(std::abs(r.temperature - temperature) < 1e-5f);
        if (rule == 1) {
            QCOMPARE(r.tokens, (std::vector<int>{301, 302}));
            QVERIFY(r.compressionRatio < 2.4f);
        }
        if (rule == 4)
            QVERIFY(r.avgLogProb > -1.0f && r.avgLogProb < -0.8f);
        // Thresholds switched off: the first attempt always stays.
        h.options.compressionRatioThreshold.reset();
        // The second decode runs on a new backend, so it meets the same bad first attempt again
        // and now has to keep it.
        h.options.logProbThreshold.reset();
        h.options.firstTokenLogProbThreshold.reset();
        QCOMPARE(h.decode(plan).attempts, 1);
    }

    void noSpeech_data()
    {
        QTest::addColumn<float>("noSpeechLogit");
        QTest::addColumn<float>("logProb");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("attempts");
        // -3 alone would cause fallbacks, as the last row shows. Here silence is decided first, so
        // no retries are spent on it.
        QTest::newRow("silence: unsure and no-speech likely, dropped without fallback") << 15.0f << -3.0f << true << 1;
        // Silence needs both signs: a likely no-speech token does not discard text the decoder is
        // sure of.
        QTest::newRow("speech despite no-speech: confident text kept") << 15.0f << 0.0f << false << 1;
        QTest::newRow("unsure speech: fallback, not silence") << 0.0f << -3.0f << false << 6;
    }
    void noSpeech()
    {
        QFETCH(float, noSpeechLogit);
        QFETCH(float, logProb);
        QFETCH(bool, silent);
        QFETCH(int, attempts);
        Harness h;
        Plan plan;
        plan.tokens = {{300, 301}};
        plan.logProbs = {{logProb, logProb, logProb}};
        plan.noSpeechLogit = noSpeechLogit;
        const auto r = h.decode(plan);
        QCOMPARE(r.silent, silent);
        QCOMPARE(r.attempts, attempts);
        QCOMPARE(r.noSpeechProb > 0.6f, noSpeechLogit > 0.0f);
    }

    void noSpeechIsReadAtTheStartOfTranscript()
    {
        // A high no-speech logit after the no-timestamps token (the prompt's last position)
        // must not count: only the start-of-transcript position does.
        Harness h;
        ScriptedBackend backend(kEnglish, [&](int, const std::vector<int> &history, std::vector<float> &logits) {
            if (history.back() == h.tok.noTimestamps())
                logits[static_cast<std::size_t>(h.tok.noSpeech())] = 20.0f;
            favour(logits, generatedCount(h.tok, history) == 0 ? 300 : h.tok.endOfText(), 0.0f);
        });
        WhisperWindowDecoder decoder(backend, h.tok, h.options, h.rng, nullptr);
        // The fields are context, language token and remaining frames. -1 gives no language, which
        // the English-only prompt does not use anyway.
        const auto r = decoder.decode({{}, -1, 1000});
        QVERIFY(r.noSpeechProb < 0.01f);
        QCOMPARE(r.tokens, std::vector<int>{300});
    }

    void fallbacksReuseTheCachedPrompt()
    {
        // Attempts at 0.0, 0.2 and 0.4 share the prompt with its context: it is fed once and
        // kept in the decoder's cache; from 0.6 on the prompt has no context and is fed again.
        Harness h;
        // At -3 per token each attempt fails the average threshold, so the decoder goes through
        // all six temperatures.
        ScriptedBackend backend(kEnglish, [&](int, const std::vector<int> &history, std::vector<float> &logits) {
            favour(logits, generatedCount(h.tok, history) < 2 ? 300 : h.tok.endOfText(), -3.0f);
        });
        // Lets the decoder cut its cache back to the prompt instead of starting over. Attempts no
        // longer match resets then, so play() would not fit here.
        backend.allowTruncate = true;
        WhisperWindowDecoder decoder(backend, h.tok, h.options, h.rng, nullptr);
        const auto r = decoder.decode({{400, 401}, -1, 1000});
        QCOMPARE(r.attempts, 6);
        QCOMPARE(backend.resets.size(), std::size_t(2));
        // Attempts 1 and 4 reset and feed a prompt; 2 and 3 cut back to its 5 tokens, 5 and 6 to
        // the 2 that remain without context.
        QCOMPARE(backend.truncations, (std::vector<int>{5, 5, 2, 2})); // [prev 400 401 sot not], [sot not]
        // Each reset is recorded as the index of the next call, so this is the first call after
        // the second reset.
        QCOMPARE(backend.calls.at(backend.resets.at(1)), std::vector<int>{h.tok.startOfTranscript()});
        // The last attempt starts from a cached prompt and does not feed the start of transcript
        // again, so its no-speech probability has to come from an earlier attempt.
        QVERIFY(r.noSpeechProb >= 0.0f);
    }

    void sampleLengthAndContextRoom()
    {
        Harness h;
        // The endless run of one token would otherwise be rejected as a repetition loop before its
        // length could be checked.
        h.options.compressionRatioThreshold.reset();
        Plan endless{{repeated(300, 1000)}};
        auto r = h.decode(endless);
        // The default sample length stops the plan of 1000 tokens at 224, well before the 448
        // positions are full.
        QCOMPARE(r.tokens.size(), std::size_t(224));
        QVERIFY(r.reachedLimit);
        QVERIFY(!r.failed); // without timestamps a long window is not a failure by itself

        // The prompt and the samples share the decoder's positions.
        r = h.decode(endless, {}, 20);
        QCOMPARE(r.tokens.size(), std::size_t(18)); // 20 - [sot, not]
    }

    void timestampFailures()
    {
        Harness h;
        h.options.withoutTimestamps = false;
        // The end without any timestamp, far from the end of the audio: failed, so fallback.
        Plan noStamp{{{300, 301}, {h.tok.timestampBegin(), 300, h.tok.timestampBegin() + 50}}};
        WhisperWindowRequest longAudio;
        // 6000 frames of 10 ms are 60 s, more than one 30 s window, so more audio follows and a
        // window without a stamp does not say where to go on.
        longAudio.framesRemaining = 6000;
        auto r = h.decode(noStamp, longAudio);
        QCOMPARE(r.attempts, 2);
        QCOMPARE(r.tokens, (std::vector<int>{h.tok.timestampBegin(), 300, h.tok.timestampBegin() + 50}));
        // The same in the last window is fine.
        WhisperWindowRequest lastWindow;
        // 20 s fit into one window, so nothing follows that would need a stamp to start from.
        lastWindow.framesRemaining = 2000;
        QCOMPARE(h.decode(noStamp, lastWindow).attempts, 1);

        // Stopped by the sample length: cut back to the last timestamp.
        h.options.compressionRatioThreshold.reset();
        const int b = h.tok.timestampBegin();
        std::vector<int> plan{b, 300, b + 10, b + 10};
        const auto tail = repeated(301, 300);
        // 4 + 300 tokens overrun the 224 limit, so decoding stops inside the tail of 301s, which
        // the cut then removes. Both stamps of the closing pair are kept.
        plan.insert(plan.end(), tail.begin(), tail.end());
        r = h.decode(Plan{{plan}}, longAudio);
        QVERIFY(r.reachedLimit);
        QCOMPARE(r.tokens, (std::vector<int>{b, 300, b + 10, b + 10}));

        // A timestamp within 100 ms of the end of the audio finishes the window.
        WhisperWindowRequest nearEnd;
        // 210 frames are 2.1 s and stamp 100 is at 2.0 s, exactly 100 ms before the end. Decoding
        // stops at that stamp, so its planned partner and the text after it do not appear.
        nearEnd.framesRemaining = 210;
        r = h.decode(Plan{{{b, 300, b + 100, b + 100, 301, 302}}}, nearEnd);
        QCOMPARE(r.tokens, (std::vector<int>{b, 300, b + 100}));
    }

    void samplingIsSeeded()
    {
        // Above temperature 0 the pick is drawn; the same seed repeats the same text.
        auto run = [](std::uint64_t seed) {
            Harness h;
            h.options.temperature = 1.0f;
            // One attempt only, so the tokens compared come from a single series of draws and not
            // from a retry.
            h.options.temperatureFallbackCount = 0;
            h.rng.seed(static_cast<std::mt19937::result_type>(seed));
            ScriptedBackend backend(kEnglish, [&](int, const std::vector<int> &history, std::vector<float> &logits) {
                const int n = generatedCount(h.tok, history);
                for (int i = 0; i < 6; ++i)
                    logits[static_cast<std::size_t>(300 + i)] = 10.0f;
                // Ends the text after eight tokens, which fixes the length that the size check
                // expects.
                if (n >= 8)
                    favour(logits, h.tok.endOfText(), 0.0f);
            });
            WhisperWindowDecoder decoder(backend, h.tok, h.options, h.rng, nullptr);
            return decoder.decode({{}, -1, 1000}).tokens;
        };
        const auto a = run(1);
        QCOMPARE(a.size(), std::size_t(8));
        QCOMPARE(run(1), a);
        for (int token : a)
            QVERIFY(token >= 300 && token < 305); // top 5 of the 6 equal ones: the lowest ids
        // Two seeds could give the same text by chance, about 1 in 5^8 = 390625, so it is enough
        // that one of the two differs.
        QVERIFY(run(2) != a || run(3) != a);
    }

    void cancelStopsBetweenTokens()
    {
        Harness h;
        std::atomic<bool> cancel{false};
        int steps = 0;
        ScriptedBackend backend(kEnglish, [&](int, const std::vector<int> &, std::vector<float> &logits) {
            // Counts script calls, which include the prompt parts as well as the generated tokens.
            // The flag goes up during the fifth call, whose logits are still delivered.
            if (++steps == 5)
                cancel = true;
            favour(logits, 300, 0.0f);
        });
        WhisperWindowDecoder decoder(backend, h.tok, h.options, h.rng, &cancel);
        // Cancelling ends in an exception and not in a partial result. The count of 5 below shows
        // that the flag is read before a sixth call is made.
        QVERIFY_THROWS_EXCEPTION(WhisperEngineError, decoder.decode({{}, -1, 1000}));
        QCOMPARE(steps, 5);
    }
};

// As in the rules test, no application object is created, and the moc include has to follow the
// class.
QTEST_APPLESS_MAIN(TestDecodingWindow)
#include "test_decoding_window.moc"
