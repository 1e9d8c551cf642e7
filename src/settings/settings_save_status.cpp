#include "settings/settings_save_status.h"

#include <QCoreApplication>
#include <QThread>

SettingsSaveStatus &SettingsSaveStatus::instance()
{
    static SettingsSaveStatus status;
    return status;
}

void SettingsSaveStatus::report(bool ok, const QString &failedFile)
{
    // Observers are widgets; a save made elsewhere (a tool, a worker) is not theirs to show.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    const QString file = ok ? QString() : failedFile;
    if (m_failed == !ok && m_failedFile == file) {
        if (!ok)
            emit changed(); // a repeated failure is news to a view that was just told otherwise
        return;
    }
    m_failed = !ok;
    m_failedFile = file;
    emit changed();
}
