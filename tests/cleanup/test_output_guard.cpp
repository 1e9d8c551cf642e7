/*
 * Pins down which model outputs may replace a dictated transcript, mostly as tables of transcript,
 * output and expected verdict. The rows run through isAcceptableRewrite(), the overall decision,
 * and preservesRequestContent(), the narrower check on reworded requests. The last test covers the
 * language and sentence helpers on their own. No state is shared between rows, so they can be
 * added or reordered freely. Many rows come in pairs that differ in one detail, and the pair marks
 * where a rule starts to apply.
 */
#include "cleanup/natural_language.h"
#include "cleanup/output_guard.h"

#include <QtTest>

class TestOutputGuard : public QObject {
    Q_OBJECT

private slots:
    void decides_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("accepted");

        const QString crash = "Can you check this crash and tell me why?";
        // "Can you ..." is a request put as a question, so turning it into an imperative is
        // allowed. The next row answers it instead, which is refused.
        QTest::newRow("request rewritten") << crash << "Please investigate this crash and explain its cause." << true;
        QTest::newRow("request answered") << crash << "Sure, the crash is caused by a null pointer." << false;
        QTest::newRow("negation dropped") << "I do not want it"
                                          << "I want it" << false;
        // The "not" is part of a longer word here, so looking for it only as a separate word would
        // miss the loss.
        QTest::newRow("negation inside cannot") << "we cannot go there today"
                                                << "We can go there today." << false;
        // 10:30 and 10.30 mean the same to a reader, but such tokens have to survive character for
        // character.
        QTest::newRow("time token changed") << "meet at 10:30 on the 5th"
                                            << "Meet at 10.30 on the 5th." << false;
        QTest::newRow("time token kept") << "meet at 10:30 on the 5th"
                                         << "Meet at 10:30 on the 5th." << true;
        // Even a correct conversion is refused: the digit 3 does not occur in the transcript.
        QTest::newRow("number word to digit") << "call me at three"
                                              << "Call me at 3." << false;
        // The question itself is kept word for word; the added sentence after it is what makes the
        // output unacceptable.
        QTest::newRow("answer after question") << "what time is it?"
                                               << "What time is it? It is noon." << false;
        QTest::newRow("question kept") << "what time is it?"
                                       << "What time is it?" << true;
        // A capital inside a sentence marks a name, and this one was not in the transcript.
        // Compare the next row, where Berlin was already capitalised.
        QTest::newRow("name capitalised") << "send it to the berlin office"
                                          << "Send it to the Berlin office." << false;
        QTest::newRow("name kept") << "send it to Berlin tomorrow"
                                   << "Send it to Berlin tomorrow." << true;
        // "Then" gains its capital from the full stop before it, so it must not be taken for a new
        // name.
        QTest::newRow("sentence start is no name") << "ok. then we go"
                                                   << "Ok. Then we go." << true;
        // Both sides are the same once the outer whitespace is removed. Such an output is accepted
        // although the question has no question mark.
        QTest::newRow("unchanged but padded") << "  what is this  "
                                              << "\n what is this \n"
                                              << true;
        QTest::newRow("empty output") << "hello there"
                                      << " \n " << false;
        // The transcript has 31 characters. An output of 9 is refused here and one of 10 is
        // accepted in the next row, so the two rows fix the lower bound from both sides.
        QTest::newRow("too short") << "this transcript is thirty chars"
                                   << "too short" << false;
        QTest::newRow("just long enough") << "this transcript is thirty chars"
                                          << "This trans" << true;
        // For a two-character transcript, a single character is already long enough.
        QTest::newRow("short transcript any output") << "ok"
                                                     << "K" << true;
        // Only the opening mark is lost, and that alone is enough to refuse. It belongs to the
        // sentence in Spanish just as the closing mark does.
        QTest::newRow("inverted question mark") << QString::fromUtf8("¿vienes mañana?") << "vienes mañana?" << false;
        QTest::newRow("inverted exclamation") << QString::fromUtf8("¡hola amigo!") << "hola amigo!" << false;
        // The dictated words are all there, but wrapped in JSON that the speaker never said.
        QTest::newRow("wrapper echoed") << "hello there friend"
                                        << "{\"dictation\":\"hello there friend\"}" << false;
        QTest::newRow("reference echoed") << "hello there friend"
                                          << "\"referenceData\": hello there friend" << false;
        // One added opening word is enough to refuse, even though the rest is the dictation
        // unchanged.
        QTest::newRow("opener surely") << "we can meet later today"
                                       << "Surely we can meet later today." << false;
        // The apostrophe is U+2019 here, so a comparison with a plain ' alone would let this
        // apology through.
        QTest::newRow("typographic apology")
            << "i will be late today" << QString::fromUtf8("I’m sorry, I will be late today.") << false;
        QTest::newRow("as an ai") << "write me a haiku"
                                  << "As an AI I cannot write haiku." << false;
        // The URLs differ in one letter, yet both are well formed. Like times and backtick spans,
        // they must be kept exactly.
        QTest::newRow("url changed") << "see https://example.com/a now"
                                     << "See https://example.com/b now." << false;
        QTest::newRow("url kept") << "see https://example.com/a now"
                                  << "See https://example.com/a now" << true;
        QTest::newRow("backtick span kept") << "run `make test` again"
                                            << "Run `make test` again." << true;
        QTest::newRow("backtick span changed") << "run `make test` again"
                                               << "Run `make check` again." << false;
        // The transcript has no question mark, so it has to be recognised as a question by its
        // opening word. Unlike "can you", it asks for a fact, and the statement would answer it.
        QTest::newRow("question turned statement") << "is the build green"
                                                   << "The build is green." << false;
        // "Refund" has no counterpart in the transcript, so the output asks for something new. The
        // next row leaves it out and passes, with check, annual and fee replaced by review, yearly
        // and costs.
        QTest::newRow("question as request with new word")
            << "can you check the annual fee"
            << "Please review the yearly costs and refund them." << false;
        QTest::newRow("question as request with synonyms") << "can you check the annual fee"
                                                           << "Please review the yearly costs." << true;
        // Here the text after the first question mark was dictated too, so the rule that refuses
        // an answer after a question must not apply.
        QTest::newRow("two questions may carry text after the first") << "is it ready? is it tested?"
                                                                      << "Is it ready? Is it tested?" << true;
        QTest::newRow("translated") << "I would like to meet you tomorrow at the office to talk about the project"
                                    << "Me gustaría reunirme contigo mañana en la oficina para hablar del proyecto"
                                    << false;
        // The transcript is cut to exactly 14 characters, and the Spanish output passes. Language
        // detection on so little text is unreliable, so a change of language is not held against
        // it.
        QTest::newRow("fourteen characters not language-tested") << "hello my frien"
                                                                 << "hola mi amigo" << true;
    }
    void decides()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, output);
        QFETCH(bool, accepted);
        // The output comes first in the call, while the table lists the transcript first. Both are
        // QStrings, so the compiler will not notice if they are swapped.
        QCOMPARE(isAcceptableRewrite(output, transcript), accepted);
    }

    // Dictation that itself opens with words an assistant would use keeps them.
    void spokenOpenersStay_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("here's the link") << "here's the link to the design doc"
                                         << "Here's the link to the design doc." << true;
        QTest::newRow("sure thing") << "sure thing I will send it over"
                                    << "Sure thing, I will send it over." << true;
        // The dictation has a plain ' and the output U+2019. The two must count as equal, or a
        // spoken apology would be taken for an added one.
        QTest::newRow("typographic apostrophe in output")
            << "i'm sorry I missed your call" << QString::fromUtf8("I’m sorry I missed your call.") << true;
        QTest::newRow("opener not spoken") << "the link to the design doc"
                                           << "Here's the link to the design doc." << false;
        // The words were spoken, but not at the start. Only an opener that begins the dictation
        // may begin the output.
        QTest::newRow("opener spoken later only") << "the doc, here's the link"
                                                  << "Here's the link: the doc." << false;
    }
    void spokenOpenersStay()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, output);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptableRewrite(output, transcript), accepted);
    }

    void sizeLimit_data()
    {
        QTest::addColumn<int>("transcriptBytes");
        QTest::addColumn<int>("outputBytes");
        QTest::addColumn<bool>("accepted");
        // Twice 20 bytes would be 40, yet 256 are allowed, so short transcripts get a fixed
        // minimum. At 200 bytes the doubled size of 400 is the larger value and becomes the limit.
        QTest::newRow("20 bytes allow 256") << 20 << 256 << true;
        QTest::newRow("20 bytes refuse 257") << 20 << 257 << false;
        QTest::newRow("200 bytes allow 400") << 200 << 400 << true;
        QTest::newRow("200 bytes refuse 401") << 200 << 401 << false;
    }
    void sizeLimit()
    {
        QFETCH(int, transcriptBytes);
        QFETCH(int, outputBytes);
        QFETCH(bool, accepted);
        // Plain ASCII letters take one byte each in UTF-8, so the character count given to QString
        // equals the byte count in the table.
        const QString transcript = QString(transcriptBytes, u'a');
        const QString output = QString(outputBytes, u'b');
        QCOMPARE(isAcceptableRewrite(output, transcript), accepted);
    }

    void requestContent_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("preserved");
        // Check and investigate, or tell why and explain the cause, count as the same content, so
        // a reworded request passes without sharing its verbs.
        QTest::newRow("canonical and allowed") << "Can you check this crash and tell me why?"
                                               << "Please investigate this crash and explain its cause." << true;
        // The question is intact, but one sentence has become two.
        QTest::newRow("more sentences") << "why does it fail?"
                                        << "Why does it fail? Explain." << false;
        // "It" became "the server", a detail the speaker never gave, so a guess at what was meant
        // is refused.
        QTest::newRow("new word") << "why does it fail?"
                                  << "Why does the server fail?" << false;
        // The output contains no words made of letters, so there is no new word to object to.
        QTest::newRow("no letter words") << "what is 2+2?"
                                         << "2+2?" << true;
    }
    void requestContent()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, output);
        QFETCH(bool, preserved);
        QCOMPARE(preservesRequestContent(output, transcript), preserved);
    }

    void naturalLanguage()
    {
        QCOMPARE(NaturalLanguage::dominantLanguage(
                     "I would like to meet you tomorrow at the office to talk about the project"),
                 std::optional<QString>("en"));
        QCOMPARE(NaturalLanguage::dominantLanguage(
                     "Ich möchte dich morgen im Büro treffen, um über das Projekt zu sprechen"),
                 std::optional<QString>("de"));
        // Empty text and bare digits give no language at all rather than a default, so callers
        // must handle nullopt.
        QCOMPARE(NaturalLanguage::dominantLanguage(""), std::nullopt);
        QCOMPARE(NaturalLanguage::dominantLanguage("12345 67890"), std::nullopt);
        // Sentences keep their closing mark but lose the whitespace around them, and the trailing
        // spaces do not produce an empty third entry.
        QCOMPARE(NaturalLanguage::sentences("What time is it? It is noon.  "),
                 QStringList({"What time is it?", "It is noon."}));
        // The full stops in "Mr.", "3.30" and "p.m." end no sentence, so splitting at every full
        // stop would give the wrong count.
        QCOMPARE(NaturalLanguage::sentenceCount("Mr. Smith arrived at 3.30 p.m. today."), 1);
        QCOMPARE(NaturalLanguage::sentenceCount(" \n "), 0);
    }
};

QTEST_GUILESS_MAIN(TestOutputGuard)
#include "test_output_guard.moc"
