#include "settings/storage_alerts.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QThread>

StorageAlerts &StorageAlerts::instance()
{
    static StorageAlerts alerts;
    // It belongs to the main thread even when a worker asks for it first.
    static const bool placed = [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            alerts.moveToThread(app->thread());
        return true;
    }();
    Q_UNUSED(placed);
    return alerts;
}

void StorageAlerts::reportBlocked(const QString &fileName)
{
    // Files are also written on worker threads; the alert is the main thread's.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, fileName] { reportBlocked(fileName); }, Qt::QueuedConnection);
        return;
    }
    if (m_reported.contains(fileName))
        return;
    m_reported.insert(fileName);
    qCWarning(lcStorage, "%s is not being saved: its unreadable contents could not be kept aside",
              qUtf8Printable(fileName));
    emit writeBlocked(fileName);
}

void StorageAlerts::clearBlocked(const QString &fileName)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, fileName] { clearBlocked(fileName); }, Qt::QueuedConnection);
        return;
    }
    m_reported.remove(fileName);
}

QStringList StorageAlerts::blockedFiles() const
{
    QStringList files(m_reported.cbegin(), m_reported.cend());
    files.sort();
    return files;
}
