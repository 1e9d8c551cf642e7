#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>

// One JSON file of a store in the data folder: read once when the store is created, then
// rewritten whole and atomically on every change (write-through, no batching).
//
// A file that exists but cannot be read or decoded makes its store start from its default
// content. That file is never destroyed: the first write afterwards first keeps a copy beside it
// as "<name>.unreadable-<UTC time>", so a hand-edited or damaged file can still be recovered.
class StoreFile {
public:
    // Whether the user is told of a file that cannot be used (StorageNotices): for the parts the
    // user sees go empty. A told file is kept aside at once, so the notice can say where.
    enum class Damage { quiet, told };

    // The largest file of that name that is read: far above anything Vantelo writes itself (the
    // history keeps 500 dictations, a dictionary typed by hand holds some hundred words). A
    // larger file is not read at all: reading it, and showing what it holds, would take minutes
    // and gigabytes.
    static qint64 sizeLimit(const QString &fileName);

    StoreFile(QString folder, QString fileName, Damage damage = Damage::quiet);

    QString folder() const { return m_folder; }
    QString fileName() const { return m_fileName; }
    QString path() const;

    // Reads the file and hands its JSON (a bare true/false/null/number/string included) to
    // `decode`, which answers whether it accepted it. Returns false when the file is missing,
    // unreadable, not a regular file, larger than its `sizeLimit`, not JSON or rejected; in those
    // cases but the first the file is kept aside at the next write (a told file: now). Reading
    // never waits on what stands at the name (a named pipe, a device).
    bool read(const std::function<bool(const QJsonValue &)> &decode);

    // Replaces the whole file with `value` (compact JSON, file 0600, folder created 0700 when
    // missing). Returns whether the new contents are in place; a failure leaves the old file
    // intact and is otherwise ignored by the stores.
    bool write(const QJsonValue &value);

    // True while an unreadable file waits to be kept aside by the next write. Shared by every
    // StoreFile of the same path in the process, so a writer made after the read keeps it too.
    bool keepsAsidePending() const;

    // The same rules for files written by other means (the settings files): `markUnusable` after
    // a failed read; `readyToReplace` before a write, which keeps the file aside when that is
    // still pending and answers false (and tells the app once) while that copy cannot be made.
    static void markUnusable(const QString &path);
    static bool readyToReplace(const QString &path);

private:
    QString m_folder;
    QString m_fileName;
    Damage m_damage;
};
