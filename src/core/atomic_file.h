#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Whole-file persistence for the data folder: every write replaces the file in one step
// (a crash leaves the old or the new file, never a mix), folders are private (0700) and
// files are readable by their owner only (0600).
namespace AtomicFile {

// Creates `folder` and any missing parents; folders created here get mode 0700.
// True when the folder exists afterwards.
bool ensureFolder(const QString &folder);

// Replaces `path` with `bytes` atomically, creating its folder when needed; the new contents
// are synced to the disk before they take the file's place. A symbolic link at `path` is
// replaced by the file, never written through. False on failure; the previous file is then
// unchanged and nothing partial is left beside it.
bool write(const QString &path, const QByteArray &bytes);

// Replaces a file the user chose with `bytes` in one step: its folder must exist, a symbolic
// link is followed to the file it names, and the file gets the mode a new file gets there (an
// existing file keeps its own). The reason on failure; the previous file is then unchanged and
// nothing partial is left beside it.
std::optional<QString> replace(const QString &path, const QByteArray &bytes);

// The temporary files of these writes are named "<name>.vantelo-tmp-<6 letters or digits>", a
// shape no other program or user gives a file. Whether `fileName` has it.
bool isTemporaryName(const QString &fileName);

// Removes the temporary files a write left in `folder` when the program was killed between
// writing and renaming: regular files of exactly that shape, nothing else. How many went.
int removeStaleTemporaries(const QString &folder);

// What reading a file of the data folder found.
struct Read {
    enum class Status {
        ok,
        missing,
        unreadable, // there, but it could not be opened or read
        notAFile, // a folder, a named pipe, a device or a socket (after following a link)
        tooLarge, // larger than the limit: not read
    };
    Status status = Status::missing;
    QByteArray bytes; // the whole file when ok
    qint64 size = 0; // the file's size when ok or tooLarge
    int error = 0; // the errno of an unreadable file
};

// Reads a whole regular file of at most `limit` bytes. Only a regular file is read (a link is
// followed to what it names): a named pipe could block the reader for ever and a device never
// ends, so neither is opened for reading beyond a look at what it is, and the open never waits.
Read readAtMost(const QString &path, qint64 limit);

// The whole file, or nullopt when it is missing, cannot be read or is not a regular file.
std::optional<QByteArray> read(const QString &path);

// Keeps a copy of a file that exists but cannot be used, beside it, as
// "<name>.unreadable-<yyyyMMdd-HHmmss>" (UTC), so that the next write cannot destroy what the
// user had. Does nothing when the file is missing or an identical copy already sits beside it.
// What is not a regular file (a folder, a named pipe, a link to a device) cannot be copied and
// is moved to that name instead, a link as the link itself.
// Returns the path of the copy, or an empty text when none was made.
QString keepAside(const QString &path, const QDateTime &now = QDateTime::currentDateTimeUtc());

struct KeptAside {
    bool failed = false; // the copy could not be made
    QString copy; // the copy of these bytes: just made, or one that already stood beside it
    bool made = false; // whether `copy` was made now
};

// The same, telling where the copy is.
KeptAside keepAsideTelling(const QString &path, const QDateTime &now = QDateTime::currentDateTimeUtc());

// The same, answering whether the file may now be replaced: true when it is missing, when a copy
// of these very bytes already stands beside it, or when one was just made; false when the copy
// failed.
bool ensureKeptAside(const QString &path, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace AtomicFile
