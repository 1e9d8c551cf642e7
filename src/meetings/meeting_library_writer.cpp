/*
 * Writes the library in the background, keeping only the newest version that is waiting.
 * schedule() stores it and starts the timer; startWrite(), reached from the timer or from flush(),
 * hands it to a pool with a single thread. The worker uses copies and the atomic counter, while
 * the pending library and its sequence number stay with the object's own thread. A failed write
 * puts its library back as pending unless a newer one has arrived.
 */
#include "meetings/meeting_library_writer.h"

#include "core/async/cancellable_wait.h"
#include "core/atomic_file.h"
#include "core/logging.h"
#include "meetings/meeting_error.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>

namespace {

// Encodes and writes a library; 0 or the failure's code.
int attempt(const MeetingLibraryWriter::WriteFunction &write, const QString &path, const QList<MeetingRecord> &records)
{
    // Exceptions become codes here so that the worker returns a plain number. As 0 means success,
    // an error carrying code 0 is reported as EIO.
    try {
        write(path, MeetingRecord::encodeLibrary(records));
        return 0;
    } catch (const PosixError &error) {
        return error.code() ? error.code() : EIO;
    } catch (const std::invalid_argument &) {
        return EINVAL;
    } catch (const std::exception &) {
        return EIO;
    }
}

} // namespace

MeetingLibraryWriter::MeetingLibraryWriter(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_write(&MeetingLibraryWriter::writeAtomically)
{
    m_pool.setMaxThreadCount(1); // one write at a time, in order
    // A negative timeout keeps the worker thread alive between writes.
    m_pool.setExpiryTimeout(-1);
    m_timer.setSingleShot(true);
    m_timer.setInterval(defaultDelay);
    connect(&m_timer, &QTimer::timeout, this, &MeetingLibraryWriter::startWrite);
}

MeetingLibraryWriter::~MeetingLibraryWriter()
{
    // The wait inside is needed too, because a running write holds a pointer to m_writes.
    if (!flushBlocking())
        qCWarning(lcStorage, "the meeting library could not be written before closing");
}

void MeetingLibraryWriter::writeAtomically(const QString &path, const QByteArray &bytes)
{
    // The file and then its folder are synced before this returns.
    if (!AtomicFile::write(path, bytes))
        throw PosixError(EIO);
}

void MeetingLibraryWriter::setDelay(std::chrono::milliseconds delay)
{
    m_timer.setInterval(int(delay.count()));
}

void MeetingLibraryWriter::setWriteFunction(WriteFunction write)
{
    // Writes already queued carry their own copy of the old function and finish before the new one
    // takes over.
    m_pool.waitForDone();
    m_write = std::move(write);
}

void MeetingLibraryWriter::schedule(QList<MeetingRecord> records)
{
    m_pending = std::move(records);
    ++m_sequence;
    // Starting a running timer restarts it. With the default second of delay, changes every half
    // second hold the write back until they pause or flush() is called.
    m_timer.start();
}

void MeetingLibraryWriter::startWrite()
{
    m_timer.stop();
    if (!m_pending)
        return;
    const QList<MeetingRecord> records = std::move(*m_pending);
    // Moving the list out leaves the optional engaged, so it has to be reset for hasPending() to
    // turn false.
    m_pending.reset();
    // Remembered so that a failure can tell whether its library is still the newest: if number 5
    // fails after number 6 was scheduled, 5 is dropped.
    const quint64 sequence = m_sequence;
    m_last = QtConcurrent::run(&m_pool, [write = m_write, path = m_path, records, counter = &m_writes]() {
        const int code = attempt(write, path, records);
        if (code == 0)
            counter->fetch_add(1);
        return code;
    });
    auto *watcher = new QFutureWatcher<int>(this);
    // Connected before setFuture() so that the finished signal cannot be missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, records, sequence] {
        watcher->deleteLater();
        const int code = watcher->result();
        if (code == 0)
            return;
        // Unless something newer replaced it, the same library goes out with the next flush.
        if (!m_pending && sequence == m_sequence)
            m_pending = records;
        emit writeFailed(code);
    });
    watcher->setFuture(m_last);
}

QCoro::Task<> MeetingLibraryWriter::flush()
{
    startWrite();
    // A copy, because m_last may be replaced by a later write while this coroutine is suspended.
    // With one worker thread, the end of this write means the earlier ones have ended as well.
    const QFuture<int> last = m_last;
    if (!last.isValid())
        co_return;
    if (!last.isFinished()) {
        CancellableWait wait;
        QFutureWatcher<int> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, wait.waker());
        watcher.setFuture(last);
        co_await wait;
    }
    if (const int code = last.result(); code != 0)
        throw PosixError(code);
}

void MeetingLibraryWriter::replacePending(QList<MeetingRecord> records)
{
    // The timer is left as it is: if it is already running, it will write these records.
    m_pending = std::move(records);
    ++m_sequence; // a failed write that has not reported yet must not put its library back
}

bool MeetingLibraryWriter::flushBlocking()
{
    m_timer.stop();
    m_pool.waitForDone();
    // A failed write may not have put its library back yet, since that happens in a signal
    // handler, so its result is checked as well.
    if (!m_pending)
        return !m_last.isValid() || m_last.result() == 0;
    // On failure the library stays pending, so a later call can try again.
    if (attempt(m_write, m_path, *m_pending) != 0)
        return false;
    m_writes.fetch_add(1);
    m_pending.reset();
    return true;
}
