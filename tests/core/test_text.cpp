/*
 * Checks the text helpers against Unicode edge cases, mostly as tables of input and expected
 * output. The cases pin down where the helpers differ on purpose: two kinds of trimming, two
 * notions of a word, and ordering by code point as opposed to UTF-16 unit. Inputs outside ASCII
 * are built from code points, which keeps invisible and combining characters readable in the
 * tables.
 */
#include "core/text.h"

#include <QtTest>

namespace {
// Builds a string from code points. One above 0xFFFF becomes a surrogate pair, so u({0x1F600}) has
// size 2, which is how the tests reach code that must not split pairs.
QString u(std::initializer_list<char32_t> codePoints)
{
    QString s;
    for (char32_t c : codePoints)
        s += QString::fromUcs4(&c, 1);
    return s;
}
} // namespace

class TestText : public QObject {
    Q_OBJECT

private slots:
    void trimsSpacesAndTabsOnly_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces and tabs") << " \t hello world\t "
                                         << "hello world";
        QTest::newRow("inner kept") << "a \t b"
                                    << "a \t b";
        QTest::newRow("newlines stay") << "\nhello\n"
                                       << "\nhello\n";
        // This trim leaves 0xA0 alone, while trimmedWhitespace below removes it.
        QTest::newRow("no-break space stays") << u({0xA0, 'x', 0xA0}) << u({0xA0, 'x', 0xA0});
        QTest::newRow("only blanks") << " \t "
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("emoji edges") << u({' ', 0x1F600, ' '}) << u({0x1F600});
    }
    void trimsSpacesAndTabsOnly()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Text::trimmed(input), expected);
    }

    void trimsAllWhitespace()
    {
        // The em space 0x2003, the next line control 0x85 and the no-break space 0xA0 all count as
        // whitespace here, at either end.
        QCOMPARE(Text::trimmedWhitespace(u({'\r', '\n', 0x2003, 'k', 'e', 'y', 0x85, 0xA0, '\t'})),
                 QStringLiteral("key"));
        // The zero width space 0x200B does not have Unicode's whitespace property, so it stays;
        // for the same reason it does not separate words in wordCount.
        QCOMPARE(Text::trimmedWhitespace(u({0x200B, 'k', 0x200B})), u({0x200B, 'k', 0x200B}));
    }

    void countsWordsOnEveryUnicodeWhitespace_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("empty") << "" << qsizetype(0);
        QTest::newRow("blank") << " \n\t " << qsizetype(0);
        QTest::newRow("plain") << "one two  three" << qsizetype(3);
        QTest::newRow("edges") << "  one two\n" << qsizetype(2);
        QTest::newRow("no-break space") << u({'a', 0xA0, 'b'}) << qsizetype(2);
        QTest::newRow("em space") << u({'a', 0x2003, 'b'}) << qsizetype(2);
        QTest::newRow("next line") << u({'a', 0x85, 'b'}) << qsizetype(2);
        QTest::newRow("line separator") << u({'a', 0x2028, 'b'}) << qsizetype(2);
        QTest::newRow("ideographic space") << u({'a', 0x3000, 'b'}) << qsizetype(2);
        QTest::newRow("zero width space joins") << u({'a', 0x200B, 'b'}) << qsizetype(1);
        // Only whitespace separates counted words, so the lone comma is one of its own: "hello",
        // ",", "world" make 3.
        QTest::newRow("punctuation is a word") << "hello , world" << qsizetype(3);
        QTest::newRow("emoji") << u({0x1F600, ' ', 0x1F44D}) << qsizetype(2);
    }
    void countsWordsOnEveryUnicodeWhitespace()
    {
        QFETCH(QString, input);
        QFETCH(qsizetype, expected);
        QCOMPARE(Text::wordCount(input), expected);
    }

    // The same texts through both notions of a word: what the user counts, and what a
    // comparison of content looks at.
    void comparableWordsAreLowerCaseLetterRuns_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<qsizetype>("counted");
        QTest::newRow("empty") << "" << QStringList{} << qsizetype(0);
        QTest::newRow("case folded") << "Annual FEES" << QStringList{"annual", "fees"} << qsizetype(2);
        // The apostrophe ends a letter run but not a counted word, hence three comparable words
        // against a count of 2.
        QTest::newRow("apostrophe splits") << "Don't stop" << QStringList{"don", "t", "stop"} << qsizetype(2);
        QTest::newRow("hyphen splits") << "e-mail" << QStringList{"e", "mail"} << qsizetype(1);
        // Digits end a run and are dropped: "route66a" gives "route" and "a", and "42" gives
        // nothing, yet the count sees two words.
        QTest::newRow("digits separate") << "route66a 42" << QStringList{"route", "a"} << qsizetype(2);
        QTest::newRow("punctuation only") << "... !" << QStringList{} << qsizetype(2);
        // The combining accent 0x301 is a mark, not a letter, but belongs to the run. It is also
        // not composed with its base: the result still holds 'e' and 0x301 separately.
        QTest::newRow("combining mark stays")
            << u({'C', 'a', 'f', 'e', 0x301, '!'}) << QStringList{u({'c', 'a', 'f', 'e', 0x301})} << qsizetype(1);
        QTest::newRow("other scripts") << u({0x41F, 0x440, 0x438, ' ', 0x4E2D, 0x6587})
                                       << QStringList{u({0x43F, 0x440, 0x438}), u({0x4E2D, 0x6587})} << qsizetype(2);
        // Neither half of a surrogate pair is a letter by itself, so a scan by UTF-16 unit would
        // split this word in two.
        QTest::newRow("letter outside the basic plane")
            << u({'a', 0x1D49C, 'b'}) << QStringList{u({'a', 0x1D49C, 'b'})} << qsizetype(1);
        QTest::newRow("emoji separates") << u({'h', 'i', 0x1F44B, 'y', 'o'}) << QStringList{"hi", "yo"} << qsizetype(1);
        QTest::newRow("underscore separates") << "snake_case" << QStringList{"snake", "case"} << qsizetype(1);
    }
    void comparableWordsAreLowerCaseLetterRuns()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, expected);
        QFETCH(qsizetype, counted);
        QCOMPARE(Text::comparableWords(input), expected);
        QCOMPARE(Text::wordCount(input), counted);
    }

    // Punctuation here means Unicode's punctuation categories. Symbols such as '$' and '+' belong
    // to other categories, even though they are ASCII neighbours of the marks.
    void punctuationIsItsCategoriesOnly_data()
    {
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<bool>("expected");
        QTest::newRow("full stop") << uint('.') << true;
        QTest::newRow("underscore (connector)") << uint('_') << true;
        QTest::newRow("en dash") << uint(0x2013) << true;
        QTest::newRow("opening guillemet") << uint(0xAB) << true;
        QTest::newRow("right single quote") << uint(0x2019) << true;
        QTest::newRow("ideographic full stop") << uint(0x3002) << true;
        QTest::newRow("dollar (symbol)") << uint('$') << false;
        QTest::newRow("plus (symbol)") << uint('+') << false;
        QTest::newRow("letter") << uint('a') << false;
        QTest::newRow("space") << uint(' ') << false;
    }
    void punctuationIsItsCategoriesOnly()
    {
        QFETCH(uint, codePoint);
        QFETCH(bool, expected);
        QCOMPARE(Text::isPunctuation(char32_t(codePoint)), expected);
    }

    void equalityIsCanonical()
    {
        const QString composed = u({0xE9});
        const QString decomposed = u({'e', 0x301});
        // QString compares UTF-16 units, so the two spellings of the same letter differ until
        // normalization composes 'e' and 0x301 into 0xE9.
        QVERIFY(composed != decomposed);
        QVERIFY(Text::equalNFC(composed, decomposed));
        QVERIFY(!Text::equalNFC(u({0xE9}), u({'e'})));
        // Compatibility forms are different texts.
        QVERIFY(!Text::equalNFC(u({0xFB01}), QStringLiteral("fi")));
        // The ordering has to agree with the equality above, or sorted lookups would miss texts
        // that count as equal.
        QCOMPARE(Text::compareNFC(composed, decomposed), 0);
    }

    void prefixKeepsWholeGraphemes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ascii") << "hello" << 3 << "hel";
        // A count beyond the end returns the whole text.
        QTest::newRow("more than there is") << "hi" << 5 << "hi";
        QTest::newRow("zero") << "hi" << 0 << "";
        QTest::newRow("combining accent") << u({'e', 0x301, 'x'}) << 1 << u({'e', 0x301});
        QTest::newRow("surrogate pair") << u({0x1F600, 'x'}) << 1 << u({0x1F600});
        // Two regional indicators form one flag; cutting after the first would leave half of it.
        QTest::newRow("flag") << u({0x1F1E9, 0x1F1EA, 'x'}) << 1 << u({0x1F1E9, 0x1F1EA});
        // The joiners 0x200D bind three emoji into a single grapheme, so a count of 1 keeps five
        // code points and drops only the '!'.
        QTest::newRow("zwj family") << u({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, '!'}) << 1
                                    << u({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
        QTest::newRow("crlf") << "\r\nx" << 1 << "\r\n";
    }
    void prefixKeepsWholeGraphemes()
    {
        QFETCH(QString, input);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(Text::graphemePrefix(input, count), expected);
    }

    void countsGraphemes()
    {
        // Five code points make three graphemes: the accented e, the flag and the x.
        QCOMPARE(Text::graphemeCount(u({'e', 0x301, 0x1F1E9, 0x1F1EA, 'x'})), qsizetype(3));
        QCOMPARE(Text::graphemeCount(QString()), qsizetype(0));
    }

    void ordersByCodePoint()
    {
        const QString privateUse = u({0xE000});
        const QString emoji = u({0x1F600});
        // UTF-16 units put the emoji (a surrogate pair, 0xD83D...) first.
        QVERIFY(QString::compare(emoji, privateUse) < 0);
        // By code point 0x1F600 lies above 0xE000, so the sign is the opposite of
        // QString::compare.
        QVERIFY(Text::compareCodePoints(emoji, privateUse) > 0);
        // Plain code point order without case folding: 'B' is 0x42 and 'a' is 0x61.
        QVERIFY(Text::compareCodePoints(QStringLiteral("B"), QStringLiteral("a")) < 0);
        QVERIFY(Text::compareCodePoints(QStringLiteral("ab"), QStringLiteral("abc")) < 0);
        QCOMPARE(Text::compareCodePoints(QStringLiteral("abc"), QStringLiteral("abc")), 0);
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
