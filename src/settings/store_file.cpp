/*
 * Reads and replaces one JSON file in such a way that content which could not be used is kept
 * aside before new content takes its place. A failed read() enters the path in a process-wide set
 * guarded by a mutex, and write() goes through readyToReplace(), which makes the copy and clears
 * the entry first. A told file has its copy tried during read() and is reported to StorageNotices;
 * a copy that fails at write time goes to StorageAlerts.
 */
#include "settings/store_file.h"

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/logging.h"
#include "settings/data_folder.h"
#include "settings/storage_alerts.h"
#include "settings/storage_notices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace {

// Absolute paths of files found unusable and not yet kept aside.
QMutex pendingMutex;
QSet<QString> pendingPaths;

// Gives the different spellings of a path one entry: "/data/./a.json" and "/data/a.json" both
// become "/data/a.json". Symbolic links are not resolved, so a file reached through a link has an
// entry of its own.
QString key(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void setPending(const QString &path, bool pending)
{
    const QMutexLocker lock(&pendingMutex);
    if (pending)
        pendingPaths.insert(key(path));
    else
        pendingPaths.remove(key(path));
}

} // namespace

qint64 StoreFile::sizeLimit(const QString &fileName)
{
    constexpr qint64 megabyte = 1024 * 1024;
    // A name not listed here gets 1048576 bytes, so a store whose file can grow beyond that needs
    // its own entry, or its content is refused at the next start.
    static const QHash<QString, qint64> limits{
        // 500 dictations of five minutes' speech each are some 3 MB.
        {QStringLiteral("history.json"), 16 * megabyte},
        // Tens of thousands of words, or of expansions the length of a letter.
        {QStringLiteral("dictionary.json"), 4 * megabyte},
        {QStringLiteral("snippets.json"), 8 * megabyte},
    };
    // A profile, the styles, the counters and the settings are a few kilobytes.
    return limits.value(fileName, megabyte);
}

StoreFile::StoreFile(QString folder, QString fileName, Damage damage)
    : m_folder(std::move(folder))
    , m_fileName(std::move(fileName))
    , m_damage(damage)
{
}

QString StoreFile::path() const
{
    return m_folder + QLatin1Char('/') + m_fileName;
}

bool StoreFile::read(const std::function<bool(const QJsonValue &)> &decode)
{
    DataFolder::ensure(m_folder);
    const AtomicFile::Read file = AtomicFile::readAtMost(path(), sizeLimit(m_fileName));
    using Status = AtomicFile::Read::Status;
    // Nothing is marked for a missing file, since there is no content to keep; the next write goes
    // straight ahead.
    if (file.status == Status::missing)
        return false;
    // `decode` is called only with parsed JSON, and its refusal counts the same as broken JSON. It
    // should therefore change its store only when it accepts, as the store goes on with whatever
    // it holds then.
    const std::optional<QJsonValue> json = file.status == Status::ok ? Json::parse(file.bytes) : std::nullopt;
    if (json && decode(*json))
        return true;
    const bool tooLarge = file.status == Status::tooLarge;
    const bool notAFile = file.status == Status::notAFile;
    if (tooLarge)
        qCWarning(lcStorage,
                  "%s is %lld bytes, more than any file of ours: not read; starting from the default content",
                  qUtf8Printable(m_fileName), file.size);
    else if (notAFile)
        qCWarning(lcStorage,
                  "%s is not a regular file (a folder, a pipe or a device): not read; starting from the "
                  "default content",
                  qUtf8Printable(m_fileName));
    else
        qCInfo(lcStorage, "%s cannot be used; starting from the default content", qUtf8Printable(m_fileName));
    // Marked before the copy is tried, so that a copy that fails here is tried again by the next
    // write. A quiet file stays marked until that write.
    setPending(path(), true);
    if (m_damage == Damage::told) {
        const AtomicFile::KeptAside kept = AtomicFile::keepAsideTelling(path());
        if (!kept.failed)
            setPending(path(), false);
        // A copy that already stood beside it was told when it was made.
        if (kept.failed || kept.made) {
            StorageNotices::instance().reportDamaged({m_fileName, m_folder, kept.copy, tooLarge, file.size, notAFile});
        }
    }
    return false;
}

bool StoreFile::write(const QJsonValue &value)
{
    // The order matters: the folder must exist and the old content must be kept before the file is
    // replaced. A failure in either step returns without writing.
    if (!DataFolder::ensure(m_folder))
        return false;
    if (!readyToReplace(path()))
        return false; // never replace a file we could not keep
    return AtomicFile::write(path(), Json::serialize(value));
}

void StoreFile::markUnusable(const QString &path)
{
    setPending(path, true);
}

bool StoreFile::readyToReplace(const QString &path)
{
    {
        // The lock covers the lookup only. setPending() below takes the same mutex, which is not
        // recursive, so holding it any longer would deadlock.
        const QMutexLocker lock(&pendingMutex);
        if (!pendingPaths.contains(key(path)))
            return true;
    }
    const QString name = QFileInfo(path).fileName();
    // On failure the path stays pending, so each later write tries the copy again and is refused
    // until one succeeds.
    if (!AtomicFile::ensureKeptAside(path)) {
        StorageAlerts::instance().reportBlocked(name);
        return false;
    }
    setPending(path, false);
    StorageAlerts::instance().clearBlocked(name);
    return true;
}

bool StoreFile::keepsAsidePending() const
{
    const QMutexLocker lock(&pendingMutex);
    return pendingPaths.contains(key(path()));
}
