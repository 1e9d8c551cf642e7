/*
 * Checks that a text is shortened to a given number of lines at a given width, ending in an
 * ellipsis when cut. The result is measured with a separate layout pass and then compared with the
 * original: it must fit, be a prefix, and become too tall with one more word.
 */
#include "core/ui/fitted_text_label.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QTextLayout>

namespace {

int linesOf(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word only if it is wider than the line, as the row of 400 x's needs.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends and so where the next createLine begins; it must
        // be set before the loop goes on.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

class WidgetTestFittedTextLabel : public QObject {
    Q_OBJECT

private slots:
    void cutsAtAWordWithinTheLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximumLines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("hello from the first take") << 3 << false;
        QTest::newRow("long") << QStringLiteral("so this goes on and on ").repeated(40).trimmed() << 3 << true;
        QTest::newRow("very long, one line") << QStringLiteral("word ").repeated(5000).trimmed() << 1 << true;
        QTest::newRow("one long word") << QStringLiteral("x").repeated(400) << 2 << true;
    }

    void cutsAtAWordWithinTheLines()
    {
        QFETCH(QString, text);
        QFETCH(int, maximumLines);
        QFETCH(bool, cut);
        const QFont font = QApplication::font();
        const int width = 240;
        const QString shown = FittedTextLabel::fitted(text, font, width, maximumLines);
        QVERIFY(linesOf(shown, font, width) <= maximumLines);
        if (!cut) {
            QCOMPARE(shown, text);
            return;
        }
        QVERIFY(shown.endsWith(QChar(0x2026)));
        const QString kept = shown.chopped(1);
        QVERIFY(text.startsWith(kept));
        // Cut at a word wherever the text has words, and no shorter than it has to be: one more
        // word would not fit.
        if (text.contains(QLatin1Char(' '))) {
            // The first dropped character is a space, so the last kept word is complete.
            QVERIFY(text.at(kept.size()) == QLatin1Char(' '));
            // Searches past that space for the end of the next word; -1 means it is the last one,
            // and the whole text is taken.
            const qsizetype next = text.indexOf(QLatin1Char(' '), kept.size() + 1);
            const QString longer = (next < 0 ? text : text.left(next)) + QChar(0x2026);
            QVERIFY(linesOf(longer, font, width) > maximumLines);
        }
    }
};

QTEST_MAIN(WidgetTestFittedTextLabel)
#include "widget_test_fitted_text_label.moc"
