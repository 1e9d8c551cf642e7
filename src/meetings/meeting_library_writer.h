#pragma once

#include "meetings/meeting_record.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Writes "meetings.json" for the meeting store away from the main thread. Changes that come in
// quick succession (a transcript line every few seconds) are coalesced: only the newest library
// is written, a short while after the last change. Writes run one at a time on a private worker
// thread, in the order they were asked for, each one atomically (a crash leaves the old or the
// new file, never a mix).
class MeetingLibraryWriter : public QObject {
    Q_OBJECT

public:
    // Replaces the file at `path` with `bytes`; throws PosixError when it could not. Called on
    // the worker thread (or the caller's, at the end).
    using WriteFunction = std::function<void(const QString &path, const QByteArray &bytes)>;

    static constexpr std::chrono::milliseconds defaultDelay{1000};

    explicit MeetingLibraryWriter(QString path, QObject *parent = nullptr);
    // Writes what is still pending, on the calling thread.
    ~MeetingLibraryWriter() override;

    // The newest library to keep; encoded and written on the worker after the delay unless a
    // newer one comes first. A failure is announced with writeFailed and the same library is
    // tried again with the next flush.
    void schedule(QList<MeetingRecord> records);
    // Writes what is pending now and finishes when everything asked for so far is on disk;
    // throws PosixError when the last write failed.
    QCoro::Task<> flush();
    // Makes `records` what the next write puts on disk, in place of what is pending, without
    // starting a write: for taking back a change whose write failed.
    void replacePending(QList<MeetingRecord> records);
    // Waits for the worker and writes what is pending on the calling thread. True when nothing
    // is left unwritten.
    bool flushBlocking();

    bool hasPending() const { return m_pending.has_value(); }
    // Writes that reached the disk.
    int writeCount() const { return m_writes.load(); }

    void setDelay(std::chrono::milliseconds delay);
    void setWriteFunction(WriteFunction write);

    // The atomic replacement of the default write function: temporary file, flush, rename, then
    // the folder flushed so that the rename itself survives a power cut.
    static void writeAtomically(const QString &path, const QByteArray &bytes);

signals:
    // A write on the worker failed with this errno-style code.
    void writeFailed(int code);

private:
    void startWrite();

    QString m_path;
    WriteFunction m_write;
    QThreadPool m_pool;
    QTimer m_timer;
    std::optional<QList<MeetingRecord>> m_pending;
    quint64 m_sequence = 0; // every scheduled or directly written library counts one up
    QFuture<int> m_last;
    std::atomic<int> m_writes{0};
};
