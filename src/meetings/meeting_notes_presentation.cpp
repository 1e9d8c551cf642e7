/*
 * Reads generated notes line by line and turns them into display sections, plain text or an
 * export. The constructor gathers lines under each heading and hands them to parseNotesBlocks,
 * which sorts them into paragraphs, bullets and tasks. plainNotesText and meetingExportText share
 * the same line splitting and heading rule, so the display and the plain export agree on what a
 * heading is. exportFileName stands apart and reduces a title to a usable file name.
 */
#include "meetings/meeting_notes_presentation.h"
#include "core/text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Lines at every newline character; a CR LF pair is one break.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isNewline(c)) {
            lines.append(current);
            current.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            current.append(c);
        }
    }
    // The last line is added even when empty, so the result has at least one entry: "" gives one
    // empty line, and "a\n" gives "a" and "".
    lines.append(current);
    return lines;
}

// Each marker is two characters long, which the callers rely on when they cut with mid(2). "-text"
// without the space is not a bullet.
bool startsWithMarker(const QString &line)
{
    return line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))
        || line.startsWith(QStringLiteral("\u2022 "));
}

// The text of a numbered item ("12. Text"), else none.
std::optional<QString> numberedItem(const QString &line)
{
    const qsizetype dot = line.indexOf(QLatin1Char('.'));
    // A dot at the start, at the end or without a space after it is no item, so "1.5 hours" stays
    // text. In "12. Text" the dot is at 2, and the text starts at 4.
    if (dot <= 0 || dot + 1 >= line.size() || line[dot + 1] != QLatin1Char(' '))
        return std::nullopt;
    for (qsizetype i = 0; i < dot; ++i) {
        if (!line[i].isNumber())
            return std::nullopt;
    }
    return line.mid(dot + 2);
}

QList<MeetingNotesPresentation::Block> parseNotesBlocks(const QStringList &lines)
{
    using Block = MeetingNotesPresentation::Block;
    QList<Block> blocks;
    QStringList pending;
    // Neighbouring plain lines form one paragraph, joined by spaces. It has to be flushed before
    // each bullet is added, or the paragraph would land behind it.
    auto flushParagraph = [&] {
        if (!pending.isEmpty())
            blocks.append(Block::paragraph(pending.join(QLatin1Char(' '))));
        pending.clear();
    };
    for (const QString &raw : lines) {
        // Trimming first lets an indented bullet count as one; its depth is lost, as the blocks
        // have no nesting.
        const QString line = Text::trimmed(raw);
        if (line.isEmpty()) {
            flushParagraph();
        } else if (startsWithMarker(line)) {
            flushParagraph();
            const QString text = line.mid(2);
            // "- [x] Send" is cut to "[x] Send" and then to "Send". The lowered copy serves the
            // test alone, so "[X]" matches and the text keeps its case. A box with no text after
            // it stays a plain bullet.
            if (text.startsWith(QLatin1String("[ ] ")))
                blocks.append(Block::bullet(text.mid(4), false));
            else if (text.toLower().startsWith(QLatin1String("[x] ")))
                blocks.append(Block::bullet(text.mid(4), true));
            else
                blocks.append(Block::bullet(text));
        } else if (const auto item = numberedItem(line)) {
            flushParagraph();
            blocks.append(Block::bullet(*item));
        } else {
            pending.append(line);
        }
    }
    // The last paragraph has no blank line or bullet after it to flush it.
    flushParagraph();
    return blocks;
}

} // namespace

std::optional<QString> notesHeadingText(const QString &line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == QLatin1Char('#'))
        ++hashes;
    // Three or more hashes are not a heading here: "### Risks" stays in the current section as
    // ordinary text.
    if (hashes < 1 || hashes > 2)
        return std::nullopt;
    if (hashes >= line.size() || line[hashes] != QLatin1Char(' '))
        return std::nullopt;
    const QString text = Text::trimmed(line.mid(hashes));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString sectionSymbol(const QString &title)
{
    // Case and outer spaces are ignored, so " Key Points " still finds its symbol.
    const QString key = title.trimmed().toLower();
    if (key == QLatin1String("overview"))
        return QStringLiteral("text.alignleft");
    if (key == QLatin1String("key points"))
        return QStringLiteral("list.bullet");
    if (key == QLatin1String("decisions"))
        return QStringLiteral("checkmark.seal");
    if (key == QLatin1String("action items"))
        return QStringLiteral("checklist");
    if (key == QLatin1String("open questions"))
        return QStringLiteral("questionmark.circle");
    return QStringLiteral("note.text");
}

MeetingNotesPresentation::MeetingNotesPresentation(const QString &notes)
{
    std::optional<QString> title;
    QStringList collected;
    auto flushSection = [&] {
        // A heading with nothing below it produces no section, and ids count the sections kept, so
        // they have no gaps. Text before the first heading goes under "Notes".
        const QList<Block> blocks = parseNotesBlocks(collected);
        if (!blocks.isEmpty()) {
            const QString name = title.value_or(QStringLiteral("Notes"));
            sections.append(Section{int(sections.size()), name, sectionSymbol(name), blocks});
        }
        collected.clear();
    };
    for (const QString &line : splitLines(notes)) {
        if (const auto heading = notesHeadingText(Text::trimmed(line))) {
            // Must run before title changes, because flushSection names the collected lines after
            // the current title.
            flushSection();
            title = *heading;
        } else {
            collected.append(line);
        }
    }
    flushSection();
}

QString plainNotesText(const QString &notes)
{
    QStringList out;
    for (const QString &line : splitLines(notes)) {
        const QString trimmed = Text::trimmed(line);
        if (const auto heading = notesHeadingText(trimmed))
            out.append(*heading);
        else if (trimmed.startsWith(QLatin1String("- ")) || trimmed.startsWith(QLatin1String("* ")))
            out.append(QStringLiteral("\u2022 ") + trimmed.mid(2));
        else
            out.append(line);
    }
    return out.join(QLatin1Char('\n')).trimmed();
}

std::optional<QString> meetingExportText(const QString &title, const QString &dateLine, const QString &notes,
                                         const QString &privateNotes, bool includePrivateNotes, bool markdown)
{
    const QString trimmedNotes = notes.trimmed();
    if (trimmedNotes.isEmpty())
        return std::nullopt;
    // A line break inside the title would end the Markdown heading early, so the title is put on
    // one line.
    QString heading = splitLines(title).join(QLatin1Char(' ')).trimmed();
    if (heading.isEmpty())
        heading = QStringLiteral("Untitled meeting");
    QString text = markdown
        ? QStringLiteral("# ") + heading + QStringLiteral("\n\n") + dateLine + QStringLiteral("\n\n") + trimmedNotes
        : heading + QLatin1Char('\n') + dateLine + QStringLiteral("\n\n") + plainNotesText(notes);
    // Private notes are appended as typed in both formats; they do not go through plainNotesText.
    const QString mine = privateNotes.trimmed();
    if (includePrivateNotes && !mine.isEmpty())
        text += (markdown ? QStringLiteral("\n\n## My notes\n\n") : QStringLiteral("\n\nMy notes\n")) + mine;
    return text + QLatin1Char('\n');
}

QString exportFileName(const QString &title)
{
    QString cleaned;
    cleaned.reserve(title.size());
    for (const QChar c : title) {
        static const QString unsafe = QStringLiteral("/\\:<>|?*\"\n\r\t");
        // Replaced by a space and not removed, so words stay apart: "Q3: plan/review" ends up as
        // "Q3 plan review" after the split and join below.
        cleaned.append(unsafe.contains(c) || c.category() == QChar::Other_Control ? QChar(QLatin1Char(' ')) : c);
    }
    QString name
        = cleaned
              .split(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                     Qt::SkipEmptyParts)
              .join(QLatin1Char(' '));
    qsizetype start = 0;
    qsizetype end = name.size();
    // A leading dot would hide the file on Unix systems, so dots and spaces go from both ends; a
    // title of dots alone falls back to "Meeting notes".
    auto trimmable = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); };
    while (start < end && trimmable(name[start]))
        ++start;
    while (end > start && trimmable(name[end - 1]))
        --end;
    name = name.mid(start, end - start);
    if (name.isEmpty())
        return QStringLiteral("Meeting notes");
    // The limit is 80 visible characters, not UTF-16 units, so the cut cannot split an emoji or a
    // letter from its accent. A shorter name never reaches the count and is kept whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    qsizetype cut = name.size();
    while (graphemes.toNextBoundary() != -1) {
        if (++count == 80) {
            cut = graphemes.position();
            break;
        }
    }
    return name.left(cut);
}
