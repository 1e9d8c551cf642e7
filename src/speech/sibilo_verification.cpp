/*
 * Accepts a file only when its type, size and SHA-256 digest are as expected, and a redirect only
 * when its address has an allowed form and host. Both file checks share verifyFile(): it inspects
 * the path, opens it, confirms that the descriptor is the same file, then hashes what that
 * descriptor delivers. Expectations turns on the stricter checks for an installed file.
 */
#include "speech/sibilo_verification.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr qsizetype chunkSize = 65536;

struct Expectations {
    bool checkOwnership = false; // mode, link count, owner, modification time
    mode_t mode = 0;
};

bool sameTime(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool verifyFile(const QString &path, const QString &digest, qint64 maximum, const Expectations &expect)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    // lstat() does not follow links, so a symbolic link fails the regular-file test here.
    if (::lstat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return false;
    if (expect.checkOwnership) {
        // The mask keeps the permission bits plus setuid, setgid and sticky, and the match is
        // exact: 0755 fails where 0700 is expected.
        if ((before.st_mode & 07777) != expect.mode || before.st_nlink != 1 || before.st_uid != ::getuid())
            return false;
    }
    if (before.st_size <= 0 || before.st_size > maximum)
        return false;

    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = false;
    // Runs once. A break leaves `ok` false and still reaches close(); inside the read loop it
    // leaves only that loop, hence `readFailed`.
    do {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino
            || opened.st_size != before.st_size)
            break;

        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> buffer(chunkSize);
        qint64 total = 0;
        bool readFailed = false;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                readFailed = true;
                break;
            }
            if (got == 0)
                break;
            total += got;
            // The file may grow after its size was taken, so the limit is applied to the bytes
            // read as well.
            if (total > maximum) {
                readFailed = true;
                break;
            }
            hash.addData(QByteArrayView(buffer.data(), got));
        }
        if (readFailed || total != before.st_size)
            break;
        if (expect.checkOwnership) {
            struct stat after {};
            if (::fstat(fd, &after) != 0 || after.st_size != before.st_size || !sameTime(after, before))
                break;
        }
        ok = sha256Hex(hash.result()) == digest;
    } while (false);
    ::close(fd);
    return ok;
}

} // namespace

bool verifyInstalledFile(const QString &path, const QString &digest, mode_t mode, qint64 maximum)
{
    return verifyFile(path, digest, maximum, Expectations{true, mode});
}

bool verifyDownloadedFile(const QString &path, const QString &digest, qint64 maximum)
{
    return verifyFile(path, digest, maximum, Expectations{});
}

QStringList allowedRedirectHosts()
{
    return {
        QStringLiteral("huggingface.co"),
        QStringLiteral("cdn-lfs.huggingface.co"),
        QStringLiteral("cdn-lfs-us-1.huggingface.co"),
        QStringLiteral("cdn-lfs-eu-1.huggingface.co"),
        QStringLiteral("cdn-lfs.hf.co"),
        QStringLiteral("cdn-lfs-us-1.hf.co"),
        QStringLiteral("cas-bridge.xethub.hf.co"),
    };
}

bool isAllowedRedirect(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    if (url.scheme() != QLatin1String("https"))
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    // port() is -1 only when the address names no port, so even an explicit 443 is refused.
    if (url.host().isEmpty() || url.port() != -1)
        return false;
    // Whole host names are compared, so a subdomain of a listed host does not pass.
    return allowedRedirectHosts().contains(url.host().toLower());
}

QString sha256Hex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}
