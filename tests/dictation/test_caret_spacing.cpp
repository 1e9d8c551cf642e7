// Whether a take goes in with a space ahead of it, from the character before the caret.
#include "dictation/caret_spacing.h"

#include <QtTest>

// QFETCH and addColumn carry values through Qt's metatype system, so the optional is declared here
// before a table can hold it as a column.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestCaretSpacing : public QObject {
    Q_OBJECT

private slots:
    // The rows come in three groups: a character that ends a word or sentence gets a space after
    // it, one that already separates or opens gets none, and then come cases where the take itself
    // or the script decides.
    void aTakeRightBehindAWordGetsOneSpace_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inserted");
        // An empty optional means the character before the caret is not known, which is a
        // different input from at(u""), where the caret is known to stand at the start.
        const std::optional<QString> nothing;
        const auto at = [](const char16_t *before) { return std::optional<QString>(QString::fromUtf16(before)); };

        QTest::newRow("a letter") << at(u"i") << "Rition"
                                  << " Rition";
        QTest::newRow("an accented letter") << at(u"é") << "et puis"
                                            << " et puis";
        QTest::newRow("a digit") << at(u"7") << "apples"
                                 << " apples";
        QTest::newRow("a full stop") << at(u".") << "Next."
                                     << " Next.";
        QTest::newRow("a comma") << at(u",") << "then"
                                 << " then";
        QTest::newRow("a question mark") << at(u"?") << "Yes."
                                         << " Yes.";
        QTest::newRow("a closing parenthesis") << at(u")") << "and"
                                               << " and";
        QTest::newRow("a closing quote") << at(u"\u201D") << "said"
                                         << " said";
        QTest::newRow("an ellipsis") << at(u"\u2026") << "so"
                                     << " so";
        // This letter takes two UTF-16 units, so the string before the caret has size 2. Looking
        // at its last QChar alone would find half a surrogate pair and no letter.
        QTest::newRow("a letter outside the first plane") << at(u"\U0001D400") << "x"
                                                          << " x";

        QTest::newRow("a space") << at(u" ") << "word"
                                 << "word";
        QTest::newRow("a new line") << at(u"\n") << "word"
                                    << "word";
        QTest::newRow("a tab") << at(u"\t") << "word"
                               << "word";
        QTest::newRow("the start of the field") << at(u"") << "word"
                                                << "word";
        QTest::newRow("an opening parenthesis") << at(u"(") << "word"
                                                << "word";
        QTest::newRow("a straight quote, opening as often as closing") << at(u"\"") << "word"
                                                                       << "word";
        QTest::newRow("a dash") << at(u"-") << "word"
                                << "word";
        QTest::newRow("a slash") << at(u"/") << "path"
                                 << "path";
        // Also a surrogate pair, but a symbol: a pair alone must not count as a letter.
        QTest::newRow("an emoji") << at(u"\U0001F600") << "word"
                                  << "word";
        QTest::newRow("nothing told") << nothing << "word"
                                      << "word";

        QTest::newRow("a take with its own space") << at(u"d") << " word"
                                                   << " word";
        QTest::newRow("a take starting with a full stop") << at(u"d") << ". Next"
                                                          << ". Next";
        // The letter before would call for a space, yet an empty take must not put a lone space
        // into the field.
        QTest::newRow("an empty take") << at(u"d") << ""
                                       << "";
        QTest::newRow("Chinese after Chinese") << at(u"\u4E2D") << "\u6587"
                                               << "\u6587";
        // The letter d would ask for a space, so here the first character of the take is what
        // prevents it.
        QTest::newRow("Japanese after a Latin word") << at(u"d") << "\u65E5\u672C"
                                                     << "\u65E5\u672C";
        // The reverse case: the take starts with a Latin letter, and the character before the
        // caret prevents the space.
        QTest::newRow("a Latin word after Thai") << at(u"\u0E01") << "word"
                                                 << "word";
    }
    void aTakeRightBehindAWordGetsOneSpace()
    {
        QFETCH(std::optional<QString>, before);
        QFETCH(QString, text);
        QFETCH(QString, inserted);
        // The whole string is compared, so a doubled space or a changed take fails as well as a
        // missing space.
        QCOMPARE(CaretSpacing::textToInsert(text, before), inserted);
    }
};

QTEST_APPLESS_MAIN(TestCaretSpacing)
#include "test_caret_spacing.moc"
