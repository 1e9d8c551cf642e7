// Texts as they are read out: the symbols drawn for the eye go, the words and the signs that are
// part of them stay.
#include "core/ui/accessible_announcement.h"

#include <QtTest>

// Each row pairs a text as drawn with the words expected from spokenForm. The rows separate three
// treatments of a sign: removed at the edges, replaced by a comma between parts, and kept when it
// belongs to the words.
class WidgetTestAccessibleAnnouncement : public QObject {
    Q_OBJECT

private slots:
    void spokenForm_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("check mark") << QStringLiteral("\u2713  Notes updated.") << QStringLiteral("Notes updated.");
        QTest::newRow("back") << QStringLiteral("\u2039 Back") << QStringLiteral("Back");
        QTest::newRow("menu arrow") << QStringLiteral("Vantelo menu \u25BE") << QStringLiteral("Vantelo menu");
        // The ellipsis is kept as punctuation, while the bar drawn as a cursor goes.
        QTest::newRow("text cursor") << QStringLiteral("\u2026typing.\u258F") << QStringLiteral("\u2026typing.");
        // A separator with its surrounding spaces becomes a comma and one space, so the pause
        // between the parts survives in speech.
        QTest::newRow("dot between parts") << QStringLiteral("Raw transcript \u2014 pasted \u00B7 copied to clipboard")
                                           << QStringLiteral("Raw transcript, pasted, copied to clipboard");
        QTest::newRow("arrow between parts") << QStringLiteral("In Settings \u2192 Accessibility, turn it on")
                                             << QStringLiteral("In Settings, Accessibility, turn it on");
        QTest::newRow("leading symbol") << QStringLiteral("\u26A0 Microphone unavailable")
                                        << QStringLiteral("Microphone unavailable");
        QTest::newRow("emoji") << QStringLiteral("\U0001F947 First place") << QStringLiteral("First place");
        // The plus is a symbol by Unicode category, yet dropping it would turn "Ctrl+V" into
        // something else.
        QTest::newRow("keys and numbers stay") << QStringLiteral("Paste with Ctrl+V, 1 of 3 parts done, 45%")
                                               << QStringLiteral("Paste with Ctrl+V, 1 of 3 parts done, 45%");
        // The last character is a letter stored as a surrogate pair, so it has to be judged as a
        // whole code point.
        QTest::newRow("letters of any script stay") << QStringLiteral("Gr\u00F6\u00DFe \u6F22\u5B57 \U00020000")
                                                    << QStringLiteral("Gr\u00F6\u00DFe \u6F22\u5B57 \U00020000");
        // Nothing speakable leaves an empty text.
        QTest::newRow("only symbols") << QStringLiteral("\u25CF") << QString();
    }
    void spokenForm()
    {
        QFETCH(QString, shown);
        QFETCH(QString, spoken);
        QCOMPARE(AccessibleAnnouncement::spokenForm(shown), spoken);
    }
};

QTEST_MAIN(WidgetTestAccessibleAnnouncement)
#include "widget_test_accessible_announcement.moc"
