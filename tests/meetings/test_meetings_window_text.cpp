// The texts of the meetings window: durations, the inline Markdown of notes blocks (escaped,
// http(s) links only) and the exported notes file on disk.
#include "meetings/meeting_export_file.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_inline_markdown.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

// Checks three independent helpers: the duration formatter, the inline Markdown converter with its
// link filter, and the export writer. The table-driven slots run once per row of the slot with the
// same name ending in _data. Each file slot builds its own temporary folder, so no state is shared
// and the order of the slots does not matter. The file slots also read back the bytes and list the
// folder, because a returned reason alone would not show a damaged or leftover file.
class TestMeetingsWindowText : public QObject {
    Q_OBJECT

private slots:
    // Below 3600 seconds the text is minutes and seconds; from there on hours come first, without
    // padding: 3720 is one hour and 120 seconds, so 1:02:00.
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00";
        // Fractions are cut, not rounded: 59.9 must not turn into 01:00.
        QTest::newRow("fraction drops") << 59.9 << "00:59";
        QTest::newRow("minute") << 60.0 << "01:00";
        QTest::newRow("under an hour") << 3599.0 << "59:59";
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        QTest::newRow("62 minutes") << 3720.0 << "1:02:00";
        QTest::newRow("two hours") << 7200.0 << "2:00:00";
        QTest::newRow("ten hours and a bit") << 36061.0 << "10:01:01";
        QTest::newRow("below one") << 0.99 << "00:00";
        // Lengths that make no sense give 00:00. Infinity and NaN need their own check, since
        // converting them to an integer is undefined in C++.
        QTest::newRow("negative") << -5.0 << "00:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "00:00";
        QTest::newRow("not a number") << std::nan("") << "00:00";
        // The count stops at the largest signed 64-bit value, 9223372036854775807 seconds:
        // 2562047788015215 hours with 1807 seconds over, which is 30:07.
        QTest::newRow("beyond 64 bits") << 1e30 << "2562047788015215:30:07";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MeetingFormatting::formatMeetingDuration(seconds), text);
    }

    void inlineMarkdown_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("rich");
        QTest::newRow("plain") << "Ship it"
                               << "Ship it";
        QTest::newRow("strong") << "a **bold** word"
                                << "a <b>bold</b> word";
        QTest::newRow("strong underscores") << "__bold__"
                                            << "<b>bold</b>";
        QTest::newRow("emphasis") << "an *aside* here"
                                  << "an <i>aside</i> here";
        QTest::newRow("nested") << "**very *much* so**"
                                << "<b>very <i>much</i> so</b>";
        QTest::newRow("code keeps stars") << "run `a*b*c` now"
                                          << "run <code>a*b*c</code> now";
        // Underscores inside a word are no emphasis; otherwise identifiers in notes would lose
        // them.
        QTest::newRow("snake case stays") << "call some_long_name"
                                          << "call some_long_name";
        QTest::newRow("lone star") << "5 * 3 = 15"
                                   << "5 * 3 = 15";
        QTest::newRow("unclosed") << "**open"
                                  << "**open";
        // The converter sees a single backslash before each star: it makes the star literal and is
        // itself dropped.
        QTest::newRow("escaped star") << "\\*literal\\*"
                                      << "*literal*";
        QTest::newRow("html is text") << "<b>x</b> & <script>alert(1)</script>"
                                      << "&lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;";
        // The ampersand of the query is escaped because the address lands in an HTML attribute.
        QTest::newRow("https link") << "see [the plan](https://example.org/a?b=1&c=2)"
                                    << "see <a href=\"https://example.org/a?b=1&amp;c=2\">the plan</a>";
        QTest::newRow("http link, bold text") << "[**docs**](http://example.org)"
                                              << "<a href=\"http://example.org\"><b>docs</b></a>";
        // The address has parentheses of its own, so the link ends at the second closing one;
        // ending at the first would leave a stray one after the label. A refused link keeps its
        // label and loses its address.
        QTest::newRow("javascript link is text") << "[click](javascript:alert(1))"
                                                 << "click";
        QTest::newRow("file link is text") << "[passwords](file:///etc/passwd)"
                                           << "passwords";
        // A raw quote would end the href attribute and turn the rest into a new attribute, so it
        // becomes %22.
        QTest::newRow("quote in url cannot break out") << "[x](https://e.org/\"onmouseover=\"y)"
                                                       << "<a href=\"https://e.org/%22onmouseover=%22y\">x</a>";
    }

    void inlineMarkdown()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, rich);
        QCOMPARE(MeetingInlineMarkdown::toRichText(markdown), rich);
    }

    void openableLinks()
    {
        QVERIFY(MeetingInlineMarkdown::isOpenableLink(QUrl(QStringLiteral("https://example.org"))));
        // QUrl lowercases the scheme while parsing, so capitals do not get a web link refused.
        QVERIFY(MeetingInlineMarkdown::isOpenableLink(QUrl(QStringLiteral("HTTP://example.org/x"))));
        QVERIFY(!MeetingInlineMarkdown::isOpenableLink(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!MeetingInlineMarkdown::isOpenableLink(QUrl(QStringLiteral("javascript:alert(1)"))));
        // The right scheme is not enough: an address without a host is refused as well.
        QVERIFY(!MeetingInlineMarkdown::isOpenableLink(QUrl(QStringLiteral("https://"))));
        QVERIFY(!MeetingInlineMarkdown::isOpenableLink(QUrl(QStringLiteral("mailto:a@example.org"))));
    }

    // UTF-8 without a byte-order mark, byte for byte; an existing file is replaced whole.
    void exportFileBytes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Plan review.md"));
        {
            // The inner scope closes the old file, so its bytes are on disk before the export
            // replaces it.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Longer than the new text, so a write that did not replace or truncate the file would
            // leave a tail of x.
            old.write(QByteArray(4096, 'x'));
        }
        // Covers characters of two, three and four bytes in UTF-8; the last one is a surrogate
        // pair in the QString.
        const QString text = QStringLiteral("# Plan \u2014 r\u00E9sum\u00E9\n\nNotes \U0001F600\n");
        QCOMPARE(writeMeetingExportFile(path, text), std::nullopt);
        QCOMPARE(fileContents(path), text.toUtf8());
        QVERIFY(!fileContents(path).startsWith("\xEF\xBB\xBF"));
        // Hidden files are listed too, so a temporary file left beside the target would show up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Plan review.md")});
    }

    // Targets that cannot be written: a reason each time, and nothing of them is touched.
    void exportFailures()
    {
        QTemporaryDir dir;
        // A folder already has the target's name, so the export must fail and leave it a folder.
        const QString folder = dir.filePath(QStringLiteral("taken.md"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(writeMeetingExportFile(folder, QStringLiteral("x")).has_value());
        QVERIFY(QFileInfo(folder).isDir());
        // A regular file stands where the next target needs a parent folder.
        putFile(dir.filePath(QStringLiteral("plain")), "keep");
        const auto failure
            = writeMeetingExportFile(dir.filePath(QStringLiteral("plain/notes.md")), QStringLiteral("x"));
        QVERIFY(failure.has_value());
        QVERIFY(!failure->isEmpty());
        QCOMPARE(fileContents(dir.filePath(QStringLiteral("plain"))), QByteArray("keep"));
        QVERIFY(
            writeMeetingExportFile(dir.filePath(QStringLiteral("missing/notes.txt")), QStringLiteral("x")).has_value());
    }

    // A disk that fills while the notes are written (here a file size limit, which fails the same
    // final flush): the reason is told, the old file stays whole and no partial file is left,
    // also when the whole text fits in the write buffer and only the last flush fails.
    void exportFailedFlush_data()
    {
        QTest::addColumn<int>("length");
        // Both lengths exceed the 64-byte limit below; they differ in whether data reaches the
        // disk before the last flush.
        QTest::newRow("buffered") << 200;
        QTest::newRow("larger than the buffer") << 100000;
    }
    void exportFailedFlush()
    {
        QFETCH(int, length);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.md"));
        putFile(path, "sixteen bytes ok");
        std::optional<QString> failure;
        {
            // The limit object lives just for the export, so the checks after it run outside its
            // scope.
            FileSizeLimit limit(64);
            failure = writeMeetingExportFile(path, QString(length, QLatin1Char('n')));
        }
        QVERIFY(failure.has_value());
        QVERIFY(!failure->isEmpty());
        QCOMPARE(fileContents(path), QByteArray("sixteen bytes ok"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.md")});

        // With no earlier file to keep, a failed export must not leave even an empty one under the
        // target's name.
        const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
        {
            FileSizeLimit limit(64);
            QVERIFY(writeMeetingExportFile(fresh, QString(length, QLatin1Char('n'))).has_value());
        }
        QVERIFY(!QFileInfo::exists(fresh));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.md")});
    }
};

// Nothing here needs a widget or a screen, so the tests run with a QCoreApplication.
QTEST_GUILESS_MAIN(TestMeetingsWindowText)
#include "test_meetings_window_text.moc"
