#include "support/tmpfs_mount.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool g_ownNamespace = false;

QString fillerPath(const QString &folder)
{
    return folder + QStringLiteral("/.filler");
}

} // namespace

bool TmpfsMount::enterOwnNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    // Mounts made here stay here.
    g_ownNamespace = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return g_ownNamespace;
}

TmpfsMount::TmpfsMount(qint64 bytes)
{
    if (!g_ownNamespace) {
        m_error = QStringLiteral("no mount namespace of its own (it needs root)");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_error = QStringLiteral("tmpfs could not be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool TmpfsMount::fill()
{
    const int fd = ::open(QFile::encodeName(fillerPath(path())).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large pieces first, then ever smaller ones, down to the last byte.
    const QByteArray piece(1 << 20, 'x');
    for (qsizetype size = piece.size(); size > 0; size /= 2) {
        while (::write(fd, piece.constData(), size_t(size)) == size) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void TmpfsMount::room()
{
    QFile::remove(fillerPath(path()));
}
