/*
 * Keeps one process per user by holding a file lock through an open descriptor, which is the
 * object's only state. claim() alternates tryAcquire() with the caller's hand-over until one
 * succeeds or time runs out.
 */
#include "shell/instance_lock.h"

#include "dictation_step/runtime_folder.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString InstanceLock::path()
{
    const std::string folder = privateRuntimeFolder(true);
    return folder.empty() ? QString() : QString::fromStdString(folder) + QStringLiteral("/app.vantelo.lock");
}

bool InstanceLock::tryAcquire()
{
    // A repeated call must not open the file again: a second descriptor would conflict with this
    // object's own lock.
    if (m_fd >= 0)
        return true;
    const QString file = path();
    if (file.isEmpty())
        return false;
    // Not inherited by the programs Vantelo starts (a browser, the file manager), which would
    // otherwise keep the lock after Vantelo ends.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

InstanceLock::Claim InstanceLock::claim(const std::function<bool()> &handOver, std::chrono::milliseconds patience)
{
    // Checked first, since tryAcquire() returns the same false for a missing folder as for a lock
    // held elsewhere.
    if (path().isEmpty())
        return Claim::noFolder;
    QElapsedTimer waited;
    waited.start();
    std::chrono::milliseconds pause(20);
    for (;;) {
        if (tryAcquire())
            return Claim::acquired;
        if (handOver())
            return Claim::handedOver;
        if (waited.elapsed() >= patience.count())
            return Claim::noAnswer;
        std::this_thread::sleep_for(pause);
        // Waits grow 20, 40, 80, 160, then stay at 250 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(250));
    }
}
