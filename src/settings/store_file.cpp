#include "settings/store_file.h"

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/logging.h"
#include "settings/data_folder.h"
#include "settings/storage_alerts.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace {

// Absolute paths of files found unusable and not yet kept aside.
QMutex pendingMutex;
QSet<QString> pendingPaths;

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

StoreFile::StoreFile(QString folder, QString fileName)
    : m_folder(std::move(folder))
    , m_fileName(std::move(fileName))
{
}

QString StoreFile::path() const
{
    return m_folder + QLatin1Char('/') + m_fileName;
}

bool StoreFile::read(const std::function<bool(const QJsonValue &)> &decode)
{
    DataFolder::ensure(m_folder);
    if (!QFileInfo::exists(path()))
        return false;
    const std::optional<QByteArray> bytes = AtomicFile::read(path());
    const std::optional<QJsonValue> json = bytes ? Json::parse(*bytes) : std::nullopt;
    const bool accepted = json && decode(*json);
    if (!accepted) {
        qCInfo(lcStorage, "%s cannot be used; starting from the default content", qUtf8Printable(m_fileName));
        setPending(path(), true);
    }
    return accepted;
}

bool StoreFile::write(const QJsonValue &value)
{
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
        const QMutexLocker lock(&pendingMutex);
        if (!pendingPaths.contains(key(path)))
            return true;
    }
    const QString name = QFileInfo(path).fileName();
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
