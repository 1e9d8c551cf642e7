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
    StoreFile(QString folder, QString fileName);

    QString folder() const { return m_folder; }
    QString fileName() const { return m_fileName; }
    QString path() const;

    // Reads the file and hands its JSON (a bare true/false/null/number/string included) to
    // `decode`, which answers whether it accepted it. Returns false when the file is missing,
    // unreadable, not JSON or rejected; in the last three cases the file is kept aside at the
    // next write.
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
};
