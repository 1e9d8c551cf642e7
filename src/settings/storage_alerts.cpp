#include "settings/storage_alerts.h"

#include "core/logging.h"

StorageAlerts &StorageAlerts::instance()
{
    static StorageAlerts alerts;
    return alerts;
}

void StorageAlerts::reportBlocked(const QString &fileName)
{
    if (m_reported.contains(fileName))
        return;
    m_reported.insert(fileName);
    qCWarning(lcStorage, "%s is not being saved: its unreadable contents could not be kept aside",
              qUtf8Printable(fileName));
    emit writeBlocked(fileName);
}

void StorageAlerts::clearBlocked(const QString &fileName)
{
    m_reported.remove(fileName);
}

QStringList StorageAlerts::blockedFiles() const
{
    QStringList files(m_reported.cbegin(), m_reported.cend());
    files.sort();
    return files;
}
