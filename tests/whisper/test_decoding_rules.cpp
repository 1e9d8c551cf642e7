/*
 * Checks the rules that edit one step's logits before a token is picked, and the two pickers,
 * greedy argmax and top-k sampling. The rule tests build a logit vector, pass it through run()
 * with the tokens generated so far, and look for entries set to minus infinity, the mark of a
 * forbidden token. The picker tests call the free functions on small hand-made vectors. The
 * tokenizer is the one object the tests share and they only read it, so their order does not
 * matter.
 */
#include "support/whisper/scripted_backend.h"
#include "whisper/decoding_logits.h"
#include "whisper/decoding_options.h"
#include "whisper/tokenizer.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <set>

namespace {

constexpr int kVocab = 51864; // English-only layout
const float kInf = std::numeric_limits<float>::infinity();

// True for minus infinity alone: plus infinity fails the sign test and NaN fails isinf, so neither
// counts as suppressed.
bool suppressed(const std::vector<float> &logits, int token)
{
    return std::isinf(logits[static_cast<std::size_t>(token)]) && logits[static_cast<std::size_t>(token)] < 0;
}

} // namespace

class TestDecodingRules : public QObject {
    Q_OBJECT

    WhisperTokenizer m_tok{kVocab, testVocabulary(50256)};

    // The logits come in by value, so the processor's in-place edits reach the caller only through
    // the return value and one input vector can serve several runs. An empty generated list means
    // the first step; logProbs is filled only when a pointer is given.
    std::vector<float> run(const WhisperDecodingOptions &options, const std::vector<int> &generated,
                           std::vector<float> logits, std::vector<float> *logProbs = nullptr)
    {
        WhisperLogitProcessor processor(m_tok, options);
        std::vector<float> lp;
        processor.process(logits, generated, lp);
        if (logProbs)
            *logProbs = lp;
        return logits;
    }

private slots:
    void alwaysSuppressesSpecials()
    {
        WhisperDecodingOptions options; // without timestamps, as the app decodes
        std::vector<float> logits(kVocab, 1.0f);
        logits = run(options, {}, logits);
        // The two neighbours, start of transcript + 1 and translate - 1, are the ends of the id
        // range between those tokens, so a range that stops one short at either end fails here.
        for (int token : {m_tok.startOfTranscript(), m_tok.translate(), m_tok.transcribe(), m_tok.startOfLm(),
                          m_tok.startOfPrev(), m_tok.noSpeech(), m_tok.noTimestamps(), m_tok.startOfTranscript() + 1,
                          m_tok.translate() - 1, m_tok.timestampBegin(), m_tok.timestampEnd()})
            QVERIFY2(suppressed(logits, token), m_tok.displayName(token).c_str());
        QVERIFY(!suppressed(logits, m_tok.endOfText()));
        QVERIFY(!suppressed(logits, 220));
        QVERIFY(!suppressed(logits, 0));

        // With timestamps on, timestamps stay open at the first step.
        options.withoutTimestamps = false;
        // The first run's result was stored back into logits, so the vector must be refilled or
        // the old minus infinities would still be there.
        logits.assign(kVocab, 1.0f);
        logits = run(options, {}, logits);
        // No initial limit is set in this test, so even the last stamp is expected open;
        // timestampRules() covers the limited case.
        QVERIFY(!suppressed(logits, m_tok.timestampBegin()));
        QVERIFY(!suppressed(logits, m_tok.timestampEnd()));
        QVERIFY(suppressed(logits, m_tok.noTimestamps()));
    }

    void blankAndUserSuppression()
    {
        WhisperDecodingOptions options;
        options.suppressBlank = true;
        options.suppressTokens = {500, 70000, -3}; // out-of-range ids are ignored
        std::vector<float> logits(kVocab, 1.0f);
        // The result goes into a new vector and logits stays all 1, so each later run shows the
        // effect of its own history and options alone.
        const auto first = run(options, {}, logits);
        QVERIFY(suppressed(first, m_tok.endOfText()));
        QVERIFY(suppressed(first, 220));
        QVERIFY(suppressed(first, 500));
        // Only the first step is protected from a blank start.
        const auto second = run(options, {300}, logits);
        QVERIFY(!suppressed(second, m_tok.endOfText()));
        QVERIFY(!suppressed(second, 220));
        QVERIFY(suppressed(second, 500));
        // Off (the app's choice): the end may come first.
        options.suppressBlank = false;
        QVERIFY(!suppressed(run(options, {}, logits), m_tok.endOfText()));
    }

    void timestampRules_data()
    {
        QTest::addColumn<QList<int>>(
            "generated"); // text ids < 50000, timestamps as beg + offset written 100000 + offset
        QTest::addColumn<QList<int>>("openStamps"); // stamp offsets expected allowed
        QTest::addColumn<QList<int>>("closedStamps"); // stamp offsets expected suppressed
        QTest::addColumn<bool>("textAllowed");
        QTest::addColumn<bool>("endAllowed");
        // A limit of 1.0 s at 0.02 s per stamp is offset 50, so 50 is the last open stamp and 51
        // the first closed one.
        QTest::newRow("first step: stamps up to the initial limit")
            << QList<int>{} << QList<int>{0, 50} << QList<int>{51, 1500} << true << true;
        QTest::newRow("after an opening stamp: text, no stamp")
            << QList<int>{100000} << QList<int>{} << QList<int>{0, 10, 1500} << true << true;
        // The last stamp is 10 and it stays open itself: a segment may end where it began, but 9
        // would run backwards.
        QTest::newRow("after text: stamps not before the last")
            << QList<int>{100010, 300} << QList<int>{10, 11, 1500} << QList<int>{0, 9} << true << true;
        // A stamp right after text closes a segment and waits for its partner, so text is shut.
        // The partner may repeat 20 or be later, while 19 would go back in time.
        QTest::newRow("after a closing stamp: a stamp or the end, no text")
            << QList<int>{100010, 300, 100020} << QList<int>{20, 21} << QList<int>{19} << false << true;
        // Two stamps in a row complete the pair, so even the later offset 21 is shut until some
        // text has come.
        QTest::newRow("after a stamp pair: text only")
            << QList<int>{100010, 300, 100020, 100020} << QList<int>{} << QList<int>{20, 21} << true << true;
    }
    void timestampRules()
    {
        QFETCH(QList<int>, generated);
        QFETCH(QList<int>, openStamps);
        QFETCH(QList<int>, closedStamps);
        QFETCH(bool, textAllowed);
        QFETCH(bool, endAllowed);
        WhisperDecodingOptions options;
        options.withoutTimestamps = false;
        options.maxInitialTimestamp = 1.0f;
        std::vector<int> tokens;
        // Turns the table's notation into real ids: 100020 becomes timestampBegin() + 20, while
        // 300 passes through unchanged.
        for (int g : generated)
            tokens.push_back(g >= 100000 ? m_tok.timestampBegin() + g - 100000 : g);
        // Text and the end far more likely than stamps, so the forcing rule stays out of the way.
        std::vector<float> logits(kVocab, 0.0f);
        // The 1501 stamps at logit 0 sum to ln 1501 = 7.3 in log space, well below 20, so a stamp
        // found open or shut here is the work of the pairing and order rules. The loop includes
        // the end of text, whose state is checked below.
        for (int i = 0; i <= m_tok.endOfText(); ++i)
            logits[static_cast<std::size_t>(i)] = 20.0f;
        logits = run(options, tokens, logits);
        for (int s : openStamps)
            QVERIFY2(!suppressed(logits, m_tok.timestampBegin() + s), qPrintable(QString::number(s)));
        for (int s : closedStamps)
            QVERIFY2(suppressed(logits, m_tok.timestampBegin() + s), qPrintable(QString::number(s)));
        // Token 300 stands in for all text ids.
        QCOMPARE(!suppressed(logits, 300), textAllowed);
        QCOMPARE(!suppressed(logits, m_tok.endOfText()), endAllowed);
    }

    void timestampForcedWhenTogetherMoreLikely()
    {
        WhisperDecodingOptions options;
        options.withoutTimestamps = false;
        // One text token at logit 5 beats every single stamp (logit 1), but the 1501 stamps
        // together (log-sum 1 + ln 1501 = 8.3) beat it: text is suppressed.
        std::vector<float> logits(kVocab, -kInf);
        // All other ids, the end of text included, stay at minus infinity, so the contest is
        // between this one token and the stamps.
        logits[300] = 5.0f;
        for (int t = m_tok.timestampBegin(); t <= m_tok.timestampEnd(); ++t)
            logits[static_cast<std::size_t>(t)] = 1.0f;
        std::vector<float> logProbs;
        auto forced = run(options, {}, logits, &logProbs);
        QVERIFY(suppressed(forced, 300));
        QVERIFY(std::isinf(logProbs[300]));
        // With text gone all stamps are equal at logit 1, and the tie goes to the lowest id, the
        // first stamp.
        QCOMPARE(whisperArgmax(forced.data(), forced.size()), m_tok.timestampBegin());
        // Log-probabilities are taken after forcing: the stamps share all the mass.
        QVERIFY(std::abs(logProbs[static_cast<std::size_t>(m_tok.timestampBegin())] + std::log(1501.0f)) < 1e-3f);

        // 9 is more than the stamps' joint 8.3, so the same comparison now leaves text open. run()
        // worked on a copy, so the stamps are still at 1 here.
        logits[300] = 9.0f;
        auto free = run(options, {}, logits, &logProbs);
        QVERIFY(!suppressed(free, 300));
        QCOMPARE(whisperArgmax(free.data(), free.size()), 300);
    }

    void logProbsIgnoreNaN()
    {
        WhisperDecodingOptions options;
        std::vector<float> logits(kVocab, -kInf);
        logits[10] = 2.0f;
        logits[11] = 0.0f;
        logits[12] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> logProbs;
        auto cleaned = run(options, {}, logits, &logProbs);
        // The NaN has to become minus infinity before the softmax, since a single NaN in the sum
        // would turn all log-probabilities into NaN.
        QVERIFY(suppressed(cleaned, 12));
        // Only tokens 10 and 11 are left to share the mass: 2 - ln(e^2 + 1) = -0.127.
        const double expected = 2.0 - std::log(std::exp(2.0) + 1.0);
        QVERIFY(std::abs(logProbs[10] - expected) < 1e-5);
    }

    void argmaxTiesToLowestId()
    {
        const std::vector<float> values{1.0f, 3.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f, -kInf};
        // Indices 1 and 3 tie at 3.0 and the lower wins; the NaN between them must not upset the
        // comparison. With nothing finite to pick, the answer is -1, so callers have to check
        // before using it as an index.
        QCOMPARE(whisperArgmax(values.data(), values.size()), 1);
        const std::vector<float> none{-kInf, -kInf};
        QCOMPARE(whisperArgmax(none.data(), none.size()), -1);
    }

    void samplingDrawsFromTheTopK()
    {
        std::vector<float> logits(1000, 0.0f);
        // Tokens 100 to 106 fall from 10.0 to 9.4 in steps of 0.1. With 500 also at 10.0, the five
        // best end at 103 (9.7), and 104 (9.6) just misses.
        for (int i = 0; i < 7; ++i)
            logits[static_cast<std::size_t>(100 + i)] = 10.0f - static_cast<float>(i) * 0.1f;
        logits[500] = 10.0f; // ties the best: the lower id 100 ranks first, 500 second
        std::mt19937 rng(7);
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i)
            seen.insert(whisperSampleTopK(logits, 5, 1.0f, rng));
        // The exact set proves both sides: nothing outside the top five is drawn, and all five do
        // turn up. The least likely, 103, still has a chance of about 1 in 6, so 2000 draws will
        // not miss it.
        QCOMPARE(seen, (std::set<int>{100, 500, 101, 102, 103}));

        // The same seed gives the same draws.
        std::mt19937 a(42);
        std::mt19937 b(42);
        // Each side needs its own generator, because a draw advances the state and a shared one
        // would give the two calls different numbers.
        for (int i = 0; i < 50; ++i)
            QCOMPARE(whisperSampleTopK(logits, 5, 1.0f, a), whisperSampleTopK(logits, 5, 1.0f, b));

        // A dominant token is drawn almost always; nothing finite gives -1.
        std::vector<float> sharp(100, -kInf);
        sharp[3] = 50.0f;
        sharp[4] = 0.0f;
        QCOMPARE(whisperSampleTopK(sharp, 5, 1.0f, rng), 3);
        QCOMPARE(whisperSampleTopK(std::vector<float>(10, -kInf), 5, 1.0f, rng), -1);

        // Temperature sharpens or flattens the draw: logits 1 apart are 1 : e^-10 at 0.1.
        std::vector<float> close(10, -kInf);
        close[1] = 1.0f;
        close[2] = 0.0f;
        int second = 0;
        for (int i = 0; i < 1000; ++i)
            second += whisperSampleTopK(close, 5, 0.1f, rng) == 2 ? 1 : 0;
        // The expected count is 1000 * e^-10, about 0.05, so 5 leaves ample room for chance.
        QVERIFY(second < 5);
        second = 0;
        for (int i = 0; i < 1000; ++i)
            second += whisperSampleTopK(close, 5, 10.0f, rng) == 2 ? 1 : 0;
        // At temperature 10 the gap shrinks to 0.1, which gives token 2 a share of about 0.475:
        // some 475 of 1000 draws, with 400 as a wide lower bound.
        QVERIFY(second > 400);
    }
};

// Runs without an application object, as no test needs an event loop. The moc include that follows
// is required because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestDecodingRules)
#include "test_decoding_rules.moc"
