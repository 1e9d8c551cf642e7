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
// aside), none of the queued files is written, so they never disagree with each other.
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

    // Queues the file's new contents; the answer numbers this change (numbers only grow).
    quint64 queue(File file, Encode encode);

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

    std::array<StoreFile, fileCount> m_files;
    QThreadPool m_pool;
    QMutex m_mutex; // guards the members below
    QList<Pending> m_queue;
    quint64 m_lastChange = 0;
    bool m_draining = false;
    Hook m_beforeAccess;
};

Q_DECLARE_METATYPE(HistoryWriter::File)
