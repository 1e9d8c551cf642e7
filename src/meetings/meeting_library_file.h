#pragma once

#include "meetings/meeting_record.h"

#include <QList>
#include <QString>

#include <optional>

// Reading the meeting library's folder at start: the folder itself (made private to the
// user), "meetings.json" in it with its size limits, and what a killed program left undone
// there. Writing goes through MeetingLibraryWriter.
class MeetingLibraryFile {
public:
    // "meetings.json".
    static QString fileName();

    // About twenty hour-long transcripts; reading that many takes a few milliseconds.
    static constexpr qint64 readAtOnceLimit = 1'000'000;
    // Some 700 hour-long meetings, three times a heavy user's library: a larger one is far beyond
    // what Vantelo writes, and reading it would take minutes and gigabytes, so it is refused (and
    // left as it is).
    static constexpr qint64 librarySizeLimit = 32 * 1024 * 1024;

    // The library's records, or why it cannot be read.
    struct Loaded {
        QList<MeetingRecord> records;
        std::optional<QString> failure;
        bool repaired = false; // records were finished after a crash and must be written back
    };

    // "meetings.json" in the folder.
    static QString path(const QString &directory);
    // Creates the folder (0700, also corrected when it exists); the reason when it could not.
    static std::optional<QString> prepareFolder(const QString &directory);
    static Loaded read(const QString &path);
    // Reads the library and finishes what a killed program left undone in the folder.
    static Loaded readAndRecover(const QString &directory);
};
