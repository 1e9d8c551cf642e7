/*
 * Moves the process into a mount namespace of its own, then mounts and detaches size-limited tmpfs
 * folders there. One file-wide flag, set only after the whole setup went through, gates the other
 * two calls: without it mounting returns a reason and unmounting does nothing. An empty optional
 * means success; failure texts from system calls end with the errno message.
 */
#include "support/own_mounts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool s_entered = false;

QString reason(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace

namespace OwnMounts {

std::optional<QString> enter()
{
    if (s_entered)
        return std::nullopt;
    if (::unshare(CLONE_NEWNS) != 0) {
        // EPERM means the process may not make a mount namespace alone; a user namespace made in
        // the same call grants that right.
        if (errno != EPERM)
            return reason("no mount namespace of its own");
        // Read before the second unshare, because ids not yet mapped read back as the overflow id
        // inside the new user namespace.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return reason("no user and mount namespace of its own");
        // The kernel refuses an unprivileged gid_map write until setgroups is denied, so that
        // comes first. A map line is inside id, outside id, count: uid 1000 gives "0 1000 1".
        if (!writeProcFile("/proc/self/setgroups", "deny")
            || !writeProcFile("/proc/self/uid_map", QByteArray::number(uint(0)) + ' ' + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", QByteArray::number(uint(0)) + ' ' + QByteArray::number(gid) + " 1"))
            return reason("the user namespace could not be set up");
    }
    // Nothing mounted here reaches the machine's namespace, nor the other way round.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return reason("the mounts could not be made private");
    s_entered = true;
    return std::nullopt;
}

std::optional<QString> mountSmallDisk(const QString &folder, qint64 bytes)
{
    if (!s_entered)
        return QStringLiteral("not in a mount namespace of its own");
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0)
        return reason("the small disk could not be mounted");
    return std::nullopt;
}

void unmount(const QString &folder)
{
    if (s_entered)
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace OwnMounts
