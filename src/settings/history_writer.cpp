#include "settings/history_writer.h"

#include "settings/storage_alerts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>
#include <QRunnable>

HistoryWriter::HistoryWriter(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_files{StoreFile(folder, QStringLiteral("history.json")), StoreFile(folder, QStringLiteral("stats.json")),
              StoreFile(folder, QStringLiteral("app_stats.json")), StoreFile(folder, QStringLiteral("first_entry.json"))}
{
    // One thread: the work runs in the order it was queued.
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("history writer"));
}

HistoryWriter::~HistoryWriter()
{
    m_pool.waitForDone();
}

quint64 HistoryWriter::queue(File file, Encode encode)
{
    const QMutexLocker lock(&m_mutex);
    const quint64 change = ++m_lastChange;
    auto it = std::find_if(m_queue.begin(), m_queue.end(), [file](const Pending &p) { return p.file == file; });
    if (it != m_queue.end()) {
        // Not written yet: only the newest contents are, in the place of the first change.
        it->change = change;
        it->encode = std::move(encode);
    } else {
        m_queue.append({file, change, std::move(encode)});
    }
    if (!m_draining) {
        m_draining = true;
        m_pool.start([this] { drain(); });
    }
    return change;
}

void HistoryWriter::post(std::function<void()> work)
{
    m_pool.start(std::move(work));
}

void HistoryWriter::waitForWrites(QObject *receiver)
{
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // What the work reported on the way (a file that cannot be kept aside) arrives with it.
    QCoreApplication::sendPostedEvents(&StorageAlerts::instance(), QEvent::MetaCall);
    if (receiver)
        QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

void HistoryWriter::setBeforeAccess(Hook hook)
{
    const QMutexLocker lock(&m_mutex);
    m_beforeAccess = std::move(hook);
}

bool HistoryWriter::read(File file, const std::function<bool(const QJsonValue &)> &decode)
{
    Hook beforeAccess;
    {
        const QMutexLocker lock(&m_mutex);
        beforeAccess = m_beforeAccess;
    }
    if (beforeAccess)
        beforeAccess(file, Access::read);
    return m_files[file].read(decode);
}

bool HistoryWriter::filesReplaceable() const
{
    bool replaceable = true;
    for (const StoreFile &file : m_files)
        replaceable = StoreFile::readyToReplace(file.path()) && replaceable;
    return replaceable;
}

void HistoryWriter::drain()
{
    for (;;) {
        QList<Pending> batch;
        Hook beforeAccess;
        {
            const QMutexLocker lock(&m_mutex);
            if (m_queue.isEmpty()) {
                m_draining = false;
                return;
            }
            batch.swap(m_queue);
            beforeAccess = m_beforeAccess;
        }
        const bool replaceable = filesReplaceable();
        QList<Outcome> outcomes;
        for (const Pending &pending : std::as_const(batch)) {
            bool ok = false;
            if (replaceable) {
                if (beforeAccess)
                    beforeAccess(pending.file, Access::write);
                ok = m_files[pending.file].write(pending.encode());
            }
            outcomes.append({pending.file, pending.change, ok});
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcomes] {
                for (const Outcome &outcome : outcomes)
                    emit written(outcome.file, outcome.change, outcome.ok);
            },
            Qt::QueuedConnection);
    }
}
