/*
 * Checks how token ids are laid out for different vocabulary sizes, how token bytes are joined
 * into valid UTF-8, and how text repetition is measured. The tokenizer tests build a
 * WhisperTokenizer from a size and a made-up vocabulary and compare ids, bytes and names with
 * fixed numbers. The assembler test pushes pieces through one object, which holds back unfinished
 * characters between calls, and then flushes it. The compression test needs no object and compares
 * ratios with known zlib lengths.
 */
#include "support/whisper/scripted_backend.h"
#include "whisper/decoding_compression.h"
#include "whisper/tokenizer.h"
#include "whisper/tokenizer_utf8.h"

#include <QTest>

#include <stdexcept>

class TestTokenizer : public QObject {
    Q_OBJECT

private slots:
    // The ids follow from the vocabulary size. For 51864, sot is 50257, the 99 language slots come
    // next, and translate is 50257 + 1 + 99 = 50357. One more text token in the multilingual row
    // moves everything up by one, and the hundredth language in the last row moves translate and
    // what follows by one more. In all three rows the last timestamp is the size minus 1.
    void specialTokens_data()
    {
        QTest::addColumn<int>("nVocab");
        QTest::addColumn<bool>("multilingual");
        QTest::addColumn<int>("languages");
        QTest::addColumn<QList<int>>("ids"); // eot sot translate transcribe solm prev nosp not beg lastStamp
        QTest::newRow("english-only") << 51864 << false << 99 << QList<int>{50256, 50257, 50357, 50358, 50359,
                                                                            50360, 50361, 50362, 50363, 51863};
        QTest::newRow("multilingual") << 51865 << true << 99 << QList<int>{50257, 50258, 50358, 50359, 50360,
                                                                           50361, 50362, 50363, 50364, 51864};
        QTest::newRow("large-v3") << 51866 << true << 100
                                  << QList<int>{50257, 50258, 50359, 50360, 50361, 50362, 50363, 50364, 50365, 51865};
    }
    void specialTokens()
    {
        QFETCH(int, nVocab);
        QFETCH(bool, multilingual);
        QFETCH(int, languages);
        QFETCH(QList<int>, ids);
        // The vocabulary holds as many entries as there are text ids, so its size equals the
        // end-of-text id of the row.
        const WhisperTokenizer t(nVocab, testVocabulary(multilingual ? 50257 : 50256));
        QCOMPARE(t.multilingual(), multilingual);
        QCOMPARE(t.languageCount(), languages);
        // The order has to match the note on the ids column, since the lists are compared position
        // by position.
        const QList<int> actual{t.endOfText(),      t.startOfTranscript(), t.translate(), t.transcribe(),
                                t.startOfLm(),      t.startOfPrev(),       t.noSpeech(),  t.noTimestamps(),
                                t.timestampBegin(), t.timestampEnd()};
        QCOMPARE(actual, ids);
        // Both ends count as timestamps, so the range holds 1501 ids.
        QCOMPARE(t.timestampEnd() - t.timestampBegin(), 1500);
        QVERIFY(t.isTimestamp(t.timestampEnd()));
        QVERIFY(!t.isTimestamp(t.noTimestamps()));
        QVERIFY(t.isText(t.endOfText() - 1));
        QVERIFY(!t.isText(t.endOfText()));
        // The language slots sit between sot and translate and never include translate.
        QVERIFY(t.isLanguage(t.startOfTranscript() + 1));
        QVERIFY(t.isLanguage(t.translate() - 1));
        QVERIFY(!t.isLanguage(t.translate()));
    }

    // Language ids count up from sot + 1, which is 50259 here. The same id can mean different
    // things in two vocabularies: 50358 is translate with 99 languages and "yue" with 100.
    void languages()
    {
        const WhisperTokenizer multi(51865, testVocabulary(50257));
        QCOMPARE(multi.languageToken("en"), 50259);
        QCOMPARE(multi.languageToken("de"), 50261);
        QCOMPARE(multi.languageToken("su"), 50259 + 98);
        QCOMPARE(multi.languageToken("yue"), -1); // a 99-language model has no Cantonese
        QCOMPARE(multi.languageToken("xx"), -1);
        QCOMPARE(multi.languageCode(50261), std::string("de"));
        // An id outside the language range gives an empty code, not an exception.
        QCOMPARE(multi.languageCode(multi.translate()), std::string());

        const WhisperTokenizer v3(51866, testVocabulary(50257));
        QCOMPARE(v3.languageToken("yue"), 50259 + 99);
        QCOMPARE(v3.languageCode(50358), std::string("yue"));
    }

    // Lookups with an unsuitable id must answer quietly: no bytes for special, negative or
    // unfilled ids, and a readable name for an id beyond the vocabulary.
    void bytesAndNames()
    {
        // Fewer entries than text ids: the missing ones have no bytes.
        const WhisperTokenizer t(51864, testVocabulary(50200, {{300, " hello"}}));
        QCOMPARE(t.bytes(300), std::string_view(" hello"));
        // 50210 is a text id, below 50256, but the vocabulary stops at 50200 entries.
        QCOMPARE(t.bytes(50210), std::string_view());
        QCOMPARE(t.bytes(t.endOfText()), std::string_view());
        QCOMPARE(t.bytes(-1), std::string_view());
        QCOMPARE(t.spaceToken(), 220);
        QCOMPARE(t.displayName(t.startOfTranscript()), std::string("[_SOT_]"));
        // The first timestamp has a name of its own; later ones are named by their distance from
        // it.
        QCOMPARE(t.displayName(t.timestampBegin()), std::string("[_BEG_]"));
        QCOMPARE(t.displayName(t.timestampBegin() + 12), std::string("[_TT_12]"));
        QCOMPARE(t.displayName(t.noTimestamps()), std::string("[_NOT_]"));
        QCOMPARE(t.displayName(60000), std::string("[_INVALID_60000]"));

        // A file without a lone space token leaves blank suppression without a space to suppress.
        const WhisperTokenizer noSpace(51864, testVocabulary(50256, {{220, "x"}}));
        // Replacing the bytes of entry 220 is enough to lose the space token, so it is found by
        // content and not by a fixed id.
        QCOMPARE(noSpace.spaceToken(), -1);
    }

    void rejectsImpossibleVocabularies()
    {
        // 51000 and 51900 lie on either side of the sizes 51864 to 51866 used by the other tests.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, WhisperTokenizer(51000, {}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, WhisperTokenizer(51900, {}));
        // More entries than the vocabulary holds are cut, not trusted.
        const WhisperTokenizer t(51864, testVocabulary(52000));
        QCOMPARE(t.bytes(t.endOfText() - 1), std::string_view("<50255>"));
    }

    // Each outputs list is one longer than its pieces list, because the flush adds a last entry
    // even when nothing was held back.
    void utf8Assembly_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("outputs"); // after each push, then the flush
        const QByteArray e = "\xC3\xA9"; // é
        const QByteArray euro = "\xE2\x82\xAC"; // €
        const QByteArray note = "\xF0\x9F\x8E\xB5"; // 🎵
        const QByteArray bad = "\xEF\xBF\xBD";
        QTest::newRow("ascii") << QList<QByteArray>{" caf", "e"} << QList<QByteArray>{" caf", "e", ""};
        // The byte C3 opens a two-byte character, so the first push returns the text before it and
        // the second returns the whole character.
        QTest::newRow("two-byte split") << QList<QByteArray>{" caf\xC3", "\xA9!"}
                                        << QList<QByteArray>{" caf", e + "!", ""};
        QTest::newRow("three-byte over three tokens")
            << QList<QByteArray>{"\xE2", "\x82", "\xAC"} << QList<QByteArray>{"", "", euro, ""};
        QTest::newRow("four-byte split 1+3")
            << QList<QByteArray>{"a\xF0", "\x9F\x8E\xB5"} << QList<QByteArray>{"a", note, ""};
        // The flush turns the held bytes E2 82 into one replacement character, not one per byte.
        QTest::newRow("incomplete at the end") << QList<QByteArray>{" x\xE2\x82"} << QList<QByteArray>{" x", bad};
        QTest::newRow("stray continuation") << QList<QByteArray>{"\xA9x"} << QList<QByteArray>{bad + "x", ""};
        QTest::newRow("broken sequence") << QList<QByteArray>{"\xE2\x82", "x"} << QList<QByteArray>{"", bad + "x", ""};
        // C0 can never begin a character and A0 may not follow ED, so no byte here joins a valid
        // prefix and each is replaced on its own: two, then three.
        QTest::newRow("overlong and surrogate")
            << QList<QByteArray>{"\xC0\xAF", "\xED\xA0\x80"} << QList<QByteArray>{bad + bad, bad + bad + bad, ""};
    }
    void utf8Assembly()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, outputs);
        WhisperUtf8Assembler assembler;
        QList<QByteArray> actual;
        // The one assembler is kept across the pieces, as the bytes it holds back are what the
        // test is about.
        for (const QByteArray &piece : pieces)
            actual << QByteArray::fromStdString(assembler.push(piece.toStdString()));
        actual << QByteArray::fromStdString(assembler.flush());
        QCOMPARE(actual, outputs);
        QVERIFY(!assembler.pending());
    }

    // The ratio is plain length over compressed length. Short text grows under zlib, 13 bytes to
    // 21, so it stays below 1, while twenty repeats of one word shrink from 80 bytes to 15 and
    // give about 5.3. Empty text is defined as 0.
    void compressionRatio()
    {
        // The same zlib at its default level that other tools use: these lengths are fixed.
        QCOMPARE(whisperCompressionRatio(""), 0.0f);
        QCOMPARE(whisperCompressionRatio(" Hello world."), 13.0f / 21.0f);
        const std::string loop = " the the the the the the the the the the the the the the the the the the the the";
        QCOMPARE(whisperCompressionRatio(loop), 80.0f / 15.0f);
        QVERIFY(whisperCompressionRatio(loop) > 2.4f);
    }
};

QTEST_APPLESS_MAIN(TestTokenizer)
#include "test_tokenizer.moc"
