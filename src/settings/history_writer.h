#pragma once

#include "settings/store_file.h"

#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <array>
#include <functional>

// The four history files, read and written on one thread of their own so the main thread never
// waits for the disk. Work runs in the order it was queued; a file queued again before its turn
// is written once, with the newest contents. Each file is replaced whole and atomically, and
// while one of the four cannot be replaced safely (its unreadable contents could not be kept
// aside), none of the queued files is written.
//
// Files queued together (a take's, a wipe's) are one unit: before more than one file is
// replaced, their new contents go to "history_journal.json" in one atomic write, and the journal
// goes once every file holds them. A journal found at start (the program was killed between the
// files) is finished before anything is read, so the files never disagree with each other.
class HistoryWriter : public QObject {
    Q_OBJECT

public:
    enum File { entries, dailyWords, appWords, firstEntry };
    enum class Access { read, write };
    static constexpr int fileCount = 4;
    // Makes a file's contents; runs on the writer's thread, so it may only read what it captured.
    using Encode = std::function<QJsonValue()>;

    explicit HistoryWriter(const QString &folder, QObject *parent = nullptr);
    // Writes everything still queued before it returns: nothing queued is lost at quit.
    ~HistoryWriter() override;

    StoreFile &file(File file) { return m_files[file]; }
    const StoreFile &file(File file) const { return m_files[file]; }

    static constexpr const char *journalName = "history_journal.json";

    // Queues the file's new contents; the answer numbers this change (numbers only grow).
    quint64 queue(File file, Encode encode);
    // Queues several files as one unit, written together; the change numbers, in order.
    QList<quint64> queue(const QList<std::pair<File, Encode>> &unit);

    // Runs `work` on the writer's thread, after what was queued before it.
    void post(std::function<void()> work);
    // The store-file read of `file`; only from work posted here.
    bool read(File file, const std::function<bool(const QJsonValue &)> &decode);

    // Blocks until everything queued or posted has run, then delivers the `written` signals and
    // what the work posted back to `receiver` (when given). For quitting, for the rare change
    // that must wait for the history to be read, and for tests.
    void waitForWrites(QObject *receiver = nullptr);

    // Called on the writer's thread just before each file is read or written. For tests.
    using Hook = std::function<void(File, Access)>;
    void setBeforeAccess(Hook hook);
    // Called on the writer's thread just before the journal of a unit is written, and before it
    // is removed once the files hold the unit. For tests.
    enum class JournalStep { write, remove };
    void setBeforeJournal(std::function<void(JournalStep)> hook);

signals:
    // On the main thread, after the write: `file` holds change `change` (and what was queued for
    // it before), or, when `ok` is false, still holds what it held before that write.
    void written(HistoryWriter::File file, quint64 change, bool ok);

private:
    struct Pending {
        File file;
        quint64 change = 0;
        Encode encode;
    };
    struct Outcome {
        File file;
        quint64 change = 0;
        bool ok = false;
    };

    void drain();
    bool filesReplaceable() const;
    // Writes the contents the journal holds (and the batch adds) to their files; which were
    // written. Only on the writer's thread.
    using Contents = QList<std::pair<File, QJsonValue>>;
    std::array<bool, fileCount> writeUnit(const Contents &contents, const Hook &beforeAccess,
                                          const std::function<void(JournalStep)> &beforeJournal);
    void recover();
    QString journalPath() const;

    std::array<StoreFile, fileCount> m_files;
    QThreadPool m_pool;
    QMutex m_mutex; // guards the members below
    QList<Pending> m_queue;
    quint64 m_lastChange = 0;
    bool m_draining = false;
    Hook m_beforeAccess;
    std::function<void(JournalStep)> m_beforeJournal;
    QString m_folder;
    // What the journal on disk holds that a file may not hold yet (a write of the unit failed);
    // written again with the next unit. Only on the writer's thread.
    Contents m_unsettled;
};

Q_DECLARE_METATYPE(HistoryWriter::File)
