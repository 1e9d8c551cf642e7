#include "settings/history_writer.h"

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/logging.h"
#include "settings/storage_alerts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRunnable>

HistoryWriter::HistoryWriter(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_files{StoreFile(folder, QStringLiteral("history.json"), StoreFile::Damage::told),
              StoreFile(folder, QStringLiteral("stats.json"), StoreFile::Damage::told),
              StoreFile(folder, QStringLiteral("app_stats.json"), StoreFile::Damage::told),
              StoreFile(folder, QStringLiteral("first_entry.json"), StoreFile::Damage::told)}
{
    // One thread: the work runs in the order it was queued.
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("history writer"));
    m_folder = folder;
    // Before anything is read or written: a unit cut short by a kill is finished first.
    m_pool.start([this] { recover(); });
}

HistoryWriter::~HistoryWriter()
{
    m_pool.waitForDone();
}

quint64 HistoryWriter::queue(File file, Encode encode)
{
    return queue({{file, std::move(encode)}}).first();
}

QList<quint64> HistoryWriter::queue(const QList<std::pair<File, Encode>> &unit)
{
    // One lock for the whole unit: the writer takes it in one batch, never a part of it.
    const QMutexLocker lock(&m_mutex);
    QList<quint64> changes;
    for (const auto &[file, encode] : unit) {
        const quint64 change = ++m_lastChange;
        changes.append(change);
        auto it = std::find_if(m_queue.begin(), m_queue.end(), [file](const Pending &p) { return p.file == file; });
        if (it != m_queue.end()) {
            // Not written yet: only the newest contents are, in the place of the first change.
            it->change = change;
            it->encode = encode;
        } else {
            m_queue.append({file, change, encode});
        }
    }
    if (!m_draining && !unit.isEmpty()) {
        m_draining = true;
        m_pool.start([this] { drain(); });
    }
    return changes;
}

QString HistoryWriter::journalPath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(journalName);
}

void HistoryWriter::setBeforeJournal(std::function<void(JournalStep)> hook)
{
    const QMutexLocker lock(&m_mutex);
    m_beforeJournal = std::move(hook);
}

std::array<bool, HistoryWriter::fileCount>
HistoryWriter::writeUnit(const Contents &contents, const Hook &beforeAccess,
                         const std::function<void(JournalStep)> &beforeJournal)
{
    std::array<bool, fileCount> landed{};
    // One file alone is replaced atomically by itself; a journal left by a failed unit is
    // rewritten with each unit until it is settled, so it never holds older contents than a file.
    const bool journaled = contents.size() > 1 || QFileInfo::exists(journalPath());
    if (journaled) {
        QJsonObject journal;
        for (const auto &[file, value] : contents)
            journal.insert(m_files[file].fileName(), value);
        if (beforeJournal)
            beforeJournal(JournalStep::write);
        if (!AtomicFile::write(journalPath(), Json::serialize(journal)))
            return landed; // nothing was replaced: the files still agree
    }
    bool all = true;
    for (const auto &[file, value] : contents) {
        if (beforeAccess)
            beforeAccess(file, Access::write);
        landed[file] = m_files[file].write(value);
        all = all && landed[file];
    }
    if (!all) {
        // The journal stays: the next unit, or the next start, writes what is missing.
        m_unsettled = contents;
        return landed;
    }
    m_unsettled.clear();
    if (journaled) {
        if (beforeJournal)
            beforeJournal(JournalStep::remove);
        if (!QFile::remove(journalPath()) && QFileInfo::exists(journalPath()))
            qCWarning(lcStorage, "%s could not be removed; it is rewritten with the next change", journalName);
    }
    return landed;
}

void HistoryWriter::recover()
{
    const std::optional<QByteArray> bytes = AtomicFile::read(journalPath());
    if (!bytes)
        return;
    const std::optional<QJsonValue> json = Json::parse(*bytes);
    if (!json || !json->isObject()) {
        // Written in one atomic step, so it is whole or absent; anything else is not ours to use.
        qCWarning(lcStorage, "%s cannot be used; the history files are read as they are", journalName);
        AtomicFile::keepAside(journalPath());
        QFile::remove(journalPath());
        return;
    }
    const QJsonObject journal = json->toObject();
    Contents contents;
    for (int file = 0; file < fileCount; ++file) {
        const auto it = journal.constFind(m_files[file].fileName());
        if (it != journal.constEnd())
            contents.append({File(file), *it});
    }
    qCInfo(lcStorage, "finishing a history change that was cut short");
    const std::array<bool, fileCount> landed = writeUnit(contents, {}, {});
    if (std::any_of(contents.cbegin(), contents.cend(), [&](const auto &part) { return !landed[part.first]; }))
        qCWarning(lcStorage, "the history files could not all be brought up to date; they are read from the journal");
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
    // A file the journal could not be written to yet: its contents are the journal's.
    for (const auto &[unsettled, value] : std::as_const(m_unsettled)) {
        if (unsettled == file)
            return decode(value);
    }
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
        std::function<void(JournalStep)> beforeJournal;
        {
            const QMutexLocker lock(&m_mutex);
            if (m_queue.isEmpty()) {
                m_draining = false;
                return;
            }
            batch.swap(m_queue);
            beforeAccess = m_beforeAccess;
            beforeJournal = m_beforeJournal;
        }
        std::array<bool, fileCount> landed{};
        if (filesReplaceable()) {
            Contents contents = m_unsettled;
            for (const Pending &pending : std::as_const(batch)) {
                const QJsonValue value = pending.encode();
                auto it = std::find_if(contents.begin(), contents.end(),
                                       [&](const auto &part) { return part.first == pending.file; });
                if (it != contents.end())
                    it->second = value;
                else
                    contents.append({pending.file, value});
            }
            landed = writeUnit(contents, beforeAccess, beforeJournal);
        }
        QList<Outcome> outcomes;
        for (const Pending &pending : std::as_const(batch))
            outcomes.append({pending.file, pending.change, landed[pending.file]});
        QMetaObject::invokeMethod(
            this,
            [this, outcomes] {
                for (const Outcome &outcome : outcomes)
                    emit written(outcome.file, outcome.change, outcome.ok);
            },
            Qt::QueuedConnection);
    }
}
