#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Generated notes read back for display: titled sections of paragraphs, bullets and tasks.
// Accepts any text and never fails.
struct MeetingNotesPresentation {
    struct Block {
        enum class Kind { paragraph, bullet };
        Kind kind = Kind::paragraph;
        QString text;
        // Bullets only: none for a plain bullet or numbered item, false for an open task,
        // true for a done task.
        std::optional<bool> checked;

        static Block paragraph(const QString &text) { return {Kind::paragraph, text, std::nullopt}; }
        static Block bullet(const QString &text, std::optional<bool> checked = std::nullopt)
        {
            return {Kind::bullet, text, checked};
        }
        bool operator==(const Block &other) const = default;
    };

    struct Section {
        int id = 0; // position among the sections, from 0
        QString title;
        QString symbol; // the symbol name of the title (see sectionSymbol)
        QList<Block> blocks; // never empty
        bool operator==(const Section &other) const = default;
    };

    explicit MeetingNotesPresentation(const QString &notes);

    QList<Section> sections;
};

// "text.alignleft", "list.bullet", "checkmark.seal", "checklist", "questionmark.circle" for the
// five sections, "note.text" for anything else. The meetings window maps them to icons.
QString sectionSymbol(const QString &title);
// The heading text of a "# " or "## " line (already trimmed of spaces and tabs), else none.
std::optional<QString> notesHeadingText(const QString &line);
// The notes as plain text: headings bare, "- "/"* " bullets as "• ".
QString plainNotesText(const QString &notes);
// The whole text of an exported meeting, or none when the notes are blank.
std::optional<QString> meetingExportText(const QString &title, const QString &dateLine, const QString &notes,
                                         const QString &privateNotes, bool includePrivateNotes, bool markdown);
// A safe base file name (no extension) for an exported meeting.
QString exportFileName(const QString &title);
