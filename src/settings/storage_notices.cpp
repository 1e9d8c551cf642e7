/*
 * Holds what the user should be told about storage trouble in one process-wide object, and puts it
 * into words. Reports of damaged files may come from another thread and are then queued to the
 * object's own thread, where repeats are dropped and changed() sends listeners back to the
 * getters. The folder that cannot be written is kept apart from that list, as a single path that
 * the latest check replaces. The wording functions are static and use only their arguments, so
 * they also work on entries already dismissed.
 */
#include "settings/storage_notices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QThread>

#include <unistd.h>

namespace {

// What starts empty (or from its defaults) when the file cannot be read.
QString whatStartsOver(const QString &fileName)
{
    // Each value is a clause without a closing period, because describe() sets it after "and" or
    // "so" and ends the sentence itself.
    static const QHash<QString, QString> parts{
        {QStringLiteral("settings.json"), QStringLiteral("Vantelo started over with its default settings")},
        {QStringLiteral("history.json"), QStringLiteral("your history starts empty")},
        {QStringLiteral("stats.json"), QStringLiteral("your daily word counts start at zero")},
        {QStringLiteral("app_stats.json"), QStringLiteral("your word counts per application start at zero")},
        {QStringLiteral("first_entry.json"), QStringLiteral("your first dictation is not shown")},
        {QStringLiteral("dictionary.json"), QStringLiteral("your dictionary starts empty")},
        {QStringLiteral("snippets.json"), QStringLiteral("your snippets start empty")},
        {QStringLiteral("profile.json"), QStringLiteral("your Know Me profile starts empty")},
        {QStringLiteral("styles.json"), QStringLiteral("your per-app styles are back to the built-in ones")},
        {QStringLiteral("usage_counters.json"), QStringLiteral("your usage counts start at zero")},
    };
    return parts.value(fileName, QStringLiteral("that part starts empty"));
}

QString megabytes(qint64 size)
{
    // Below 10 MB one decimal is kept, from there on none: 1572864 bytes gives "1.5", 20971520
    // bytes gives "20".
    return QString::number(double(size) / (1024.0 * 1024.0), 'f', size < 10 * 1024 * 1024 ? 1 : 0);
}

} // namespace

StorageNotices &StorageNotices::instance()
{
    static StorageNotices notices;
    // The first caller may be on another thread, so the object is moved to the application's
    // thread, where queued reports are then delivered. The application object must exist by the
    // first call: this initializer runs once, and without it the object stays in the thread that
    // made it.
    static const bool placed = [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            notices.moveToThread(app->thread());
        return true;
    }();
    Q_UNUSED(placed);
    return notices;
}

void StorageNotices::reportDamaged(const DamagedFile &file)
{
    // The queued call carries its own copy of the report and enters this method again in the
    // object's thread, so the list is appended to without a lock. The notice appears only once
    // that thread's event loop runs.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, file] { reportDamaged(file); }, Qt::QueuedConnection);
        return;
    }
    // Name and folder alone identify a file: a second report with another size or copy path leaves
    // the first entry as it is. A dismissed entry is gone from the list, so a new report of that
    // file is told again.
    for (const DamagedFile &known : std::as_const(m_damaged)) {
        if (known.fileName == file.fileName && known.folder == file.folder)
            return;
    }
    m_damaged.append(file);
    emit changed();
}

void StorageNotices::dismissDamaged(const QString &fileName)
{
    const qsizetype before = m_damaged.size();
    // The folder is not compared, so entries of the same name from different folders go together.
    m_damaged.removeIf([&](const DamagedFile &file) { return file.fileName == fileName; });
    if (m_damaged.size() != before)
        emit changed();
}

void StorageNotices::dismissAllDamaged()
{
    if (m_damaged.isEmpty())
        return;
    m_damaged.clear();
    emit changed();
}

// Creating a file in a folder takes both write and search permission, so both are asked for. A
// folder that does not exist fails the check too and is reported as unwritable.
void StorageNotices::checkWritable(const QString &folder)
{
    // access() answers for the folder's mode, a read-only mount and the user's rights alike.
    const bool writable = ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
    // An empty path stands for "writable". Comparing it with the stored one keeps repeated checks
    // with the same result silent, while a folder that has become writable clears the notice and
    // signals.
    const QString unwritable = writable ? QString() : folder;
    if (unwritable == m_unwritableFolder)
        return;
    m_unwritableFolder = unwritable;
    emit changed();
}

void StorageNotices::reset()
{
    m_damaged.clear();
    m_unwritableFolder.clear();
    emit changed();
}

bool StorageNotices::isSettings(const DamagedFile &file)
{
    return file.fileName == QLatin1String("settings.json");
}

QString StorageNotices::describe(const DamagedFile &file)
{
    // The text is one sentence on the cause and what starts over, then one on where the file is
    // now. When both flags are set, tooLarge decides the first sentence.
    QString text;
    if (file.tooLarge)
        text = QStringLiteral("%1 is %2 MB, far larger than any file Vantelo writes, so it was not read and %3.")
                   .arg(file.fileName, megabytes(file.size), whatStartsOver(file.fileName));
    else if (file.notAFile)
        text = QStringLiteral("%1 is not a file Vantelo can read (a folder, a pipe or a link to a device), so it was "
                              "not read and %2.")
                   .arg(file.fileName, whatStartsOver(file.fileName));
    else
        text = QStringLiteral("%1 could not be read, so %2.").arg(file.fileName, whatStartsOver(file.fileName));
    // An empty keptAs means that nothing was set aside, for a non-file as well, so "moved aside"
    // is said only when there is a path to name.
    if (file.notAFile && !file.keptAs.isEmpty())
        text += QStringLiteral(" It was moved aside as %1.").arg(QDir::toNativeSeparators(file.keptAs));
    else if (file.keptAs.isEmpty())
        text += QStringLiteral(" The file was left as it is in %1; no copy of it could be made.")
                    .arg(QDir::toNativeSeparators(file.folder));
    else
        text += QStringLiteral(" A copy of it was kept as %1.").arg(QDir::toNativeSeparators(file.keptAs));
    return text;
}

QString StorageNotices::unwritableTitle()
{
    return QStringLiteral("Vantelo cannot save anything: its data folder cannot be written.");
}

QString StorageNotices::unwritableText(const QString &folder)
{
    return QStringLiteral("%1 is read-only or not yours to write, so your dictations, settings and meetings are "
                          "kept only until Vantelo quits. Make the folder writable and start Vantelo again.")
        .arg(QDir::toNativeSeparators(folder));
}
