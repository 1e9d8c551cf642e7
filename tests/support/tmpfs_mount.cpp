/*
 * Mounts a tmpfs of the given size on a temporary folder, and fills or frees it through one filler
 * file.
 */
#include "support/tmpfs_mount.h"

#include "support/own_mounts.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString fillerPath(const QString &folder)
{
    return folder + QStringLiteral("/.filler");
}

} // namespace

bool TmpfsMount::enterOwnNamespace()
{
    return !OwnMounts::enter().has_value();
}

TmpfsMount::TmpfsMount(qint64 bytes)
{
    if (const auto failure = OwnMounts::mountSmallDisk(path(), bytes)) {
        m_error = *failure;
        return;
    }
    m_mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    if (m_mounted)
        OwnMounts::unmount(path());
}

bool TmpfsMount::fill()
{
    const int fd
        = ::open(QFile::encodeName(fillerPath(path())).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large pieces first, then ever smaller ones, down to the last byte.
    const QByteArray piece(1 << 20, 'x');
    // Sizes go 1 MiB, 512 KiB and so on to 1 byte; a short or failed write moves on to the next
    // size.
    for (qsizetype size = piece.size(); size > 0; size /= 2) {
        while (::write(fd, piece.constData(), size_t(size)) == size) {}
    }
    // Read before close(), which may change errno. It belongs to the last one-byte write.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void TmpfsMount::room()
{
    QFile::remove(fillerPath(path()));
}
