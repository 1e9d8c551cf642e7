#include "core/atomic_file.h"

#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

constexpr auto kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto kFileMode = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

bool ensureFolder(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    // Walk down from the first missing level so that every folder we create is private,
    // while folders that already exist keep their modes.
    QStringList missing;
    QString current = absolute;
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    QDir dir;
    for (const QString &level : std::as_const(missing)) {
        if (!dir.mkdir(level, kFolderMode) && !QFileInfo(level).isDir())
            return false;
    }
    return QFileInfo(absolute).isDir();
}

namespace {

const QString kTemporaryMark = QStringLiteral(".vantelo-tmp-");

QString reasonOf(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Opens a new, empty temporary file beside `target`, named "<name>.vantelo-tmp-<6 characters>".
int openTemporary(const QString &target, int mode, QString &temporary, int &code)
{
    static const char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QLatin1Char(characters[QRandomGenerator::global()->bounded(int(sizeof characters) - 1)]);
        temporary = target + kTemporaryMark + suffix;
        const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            code = errno;
            return -1;
        }
    }
    code = EEXIST;
    return -1;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the contents are
// already on disk then, so only a real I/O error is worth a line.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0 && errno == EIO)
        qCWarning(lcStorage, "the folder %s could not be synced after a write", qUtf8Printable(folder));
    ::close(fd);
}

enum class Target {
    // A file of the data folder: written owner-only, and a symbolic link in its place is
    // replaced by the file itself, never written through (it may lead out of the folder).
    privateFile,
    // A file the user chose: a link is followed to the file it names, as the user meant that
    // file, and an existing file keeps its mode.
    chosenFile,
};

// Writes through a temporary file of our own that is synced, checked and renamed over `path`.
// Every step's error fails the write and removes the temporary file, so a full or failing disk
// never replaces a good file with a truncated or unsynced one.
std::optional<QString> replaceWhole(const QString &path, const QByteArray &bytes, Target kind)
{
    QString target = QFileInfo(path).absoluteFilePath();
    std::optional<mode_t> keepMode;
    if (kind == Target::chosenFile) {
        QFileInfo info(target);
        for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        target = info.absoluteFilePath();
        struct stat existing {};
        if (::stat(QFile::encodeName(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
            keepMode = existing.st_mode & 07777;
    } else if (QFileInfo(target).isSymLink()) {
        qCWarning(lcStorage, "%s was a symbolic link; it is replaced by the file itself",
                  qUtf8Printable(QFileInfo(target).fileName()));
    }

    QString temporary;
    int code = 0;
    const int fd = openTemporary(target, kind == Target::privateFile ? 0600 : 0666, temporary, code);
    if (fd < 0)
        return reasonOf(code);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto fail = [&](int error, bool open) -> std::optional<QString> {
        if (open)
            ::close(fd);
        ::unlink(temporaryName.constData());
        return reasonOf(error ? error : EIO);
    };
    if (keepMode && ::fchmod(fd, *keepMode) != 0)
        return fail(errno, true);
    if (!writeAll(fd, bytes))
        return fail(errno, true);
    if (::fsync(fd) != 0)
        return fail(errno, true);
    if (::close(fd) != 0)
        return fail(errno, false);
    if (::rename(temporaryName.constData(), QFile::encodeName(target).constData()) != 0)
        return fail(errno, false);
    syncFolder(QFileInfo(target).absolutePath());
    return std::nullopt;
}

} // namespace

bool write(const QString &path, const QByteArray &bytes)
{
    if (!ensureFolder(QFileInfo(path).absolutePath())) {
        qCWarning(lcStorage, "%s could not be written: its folder could not be made",
                  qUtf8Printable(QFileInfo(path).fileName()));
        return false;
    }
    if (const auto failure = replaceWhole(path, bytes, Target::privateFile)) {
        qCWarning(lcStorage, "%s could not be written: %s", qUtf8Printable(QFileInfo(path).fileName()),
                  qUtf8Printable(*failure));
        return false;
    }
    return true;
}

std::optional<QString> replace(const QString &path, const QByteArray &bytes)
{
    return replaceWhole(path, bytes, Target::chosenFile);
}

bool isTemporaryName(const QString &fileName)
{
    static const QRegularExpression shape(QStringLiteral("^.+") + QRegularExpression::escape(kTemporaryMark)
                                          + QStringLiteral("[A-Za-z0-9]{6}$"));
    return shape.match(fileName).hasMatch();
}

int removeStaleTemporaries(const QString &folder)
{
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !isTemporaryName(entry.fileName()))
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

Read readAtMost(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    Read result;
    const auto failed = [&](int code) {
        result.status = (code == ENOENT || code == ENOTDIR) ? Read::Status::missing : Read::Status::unreadable;
        result.error = code;
        return result;
    };
    // Looked at before it is opened: opening a device or a pipe can itself wait or act.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return failed(errno);
    if (!S_ISREG(info.st_mode)) {
        result.status = Read::Status::notAFile;
        return result;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    // What was opened is what is read: the name may have been given to something else since.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.status = Read::Status::notAFile;
        return result;
    }
    result.size = info.st_size;
    if (info.st_size > limit) {
        ::close(fd);
        result.status = Read::Status::tooLarge;
        return result;
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        // One byte past the limit is asked for, so that a file growing while it is read is caught.
        const qint64 room = limit - bytes.size();
        const size_t chunk = room >= qint64(sizeof buffer) ? sizeof buffer : size_t(room + 1);
        const ssize_t n = ::read(fd, buffer, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return failed(code == ENOENT ? EIO : code);
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > limit) {
            ::close(fd);
            result.status = Read::Status::tooLarge;
            result.size = bytes.size();
            return result;
        }
    }
    ::close(fd);
    result.status = Read::Status::ok;
    result.size = bytes.size();
    result.bytes = std::move(bytes);
    return result;
}

std::optional<QByteArray> read(const QString &path)
{
    Read file = readAtMost(path, std::numeric_limits<qint64>::max());
    if (file.status != Read::Status::ok)
        return std::nullopt;
    return std::move(file.bytes);
}

namespace {

bool sameBytes(const QString &path, const QByteArray &bytes)
{
    // Most copies differ in size: those are told apart without reading them.
    if (QFileInfo(path).size() != bytes.size())
        return false;
    return read(path) == bytes;
}

// Whether anything at all has `path` as its name, a link to nothing included.
bool nameTaken(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

KeptAside keepAsideCopy(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    struct stat followed {};
    if (::stat(QFile::encodeName(path).constData(), &followed) != 0)
        return {};
    const bool regular = S_ISREG(followed.st_mode);
    const auto original = regular ? read(path) : std::nullopt;
    const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
    const QDir folder = info.absoluteDir();
    if (original) {
        const auto siblings = folder.entryList({prefix + QLatin1Char('*')}, QDir::Files);
        for (const QString &name : siblings) {
            if (sameBytes(folder.filePath(name), *original))
                return {false, folder.filePath(name), false};
        }
    }
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = folder.filePath(prefix + stamp);
    for (int n = 2; nameTaken(target); ++n)
        target = folder.filePath(prefix + stamp + QLatin1Char('-') + QString::number(n));
    if (!regular) {
        // A folder, a pipe or a link to a device has no bytes to copy: it leaves the name it
        // blocks, whole, so the store's own file can take that name.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
            qCWarning(lcStorage, "%s is not a regular file and could not be moved aside: %s",
                      qUtf8Printable(info.fileName()), qUtf8Printable(reasonOf(errno)));
            return {true, {}, false};
        }
        qCWarning(lcStorage, "%s is not a regular file; moved it aside as %s", qUtf8Printable(info.fileName()),
                  qUtf8Printable(QFileInfo(target).fileName()));
        return {false, target, true};
    }
    // A file this user may not read is kept whole under a second name (a hard link needs no byte
    // of it), so that the overwrite that follows replaces only the name in use.
    const bool kept = original ? write(target, *original)
                               : ::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0
            || QFile::copy(path, target);
    if (!kept) {
        qCWarning(lcStorage, "could not keep the unreadable file %s aside", qUtf8Printable(info.fileName()));
        return {true, {}, false};
    }
    qCWarning(lcStorage, "%s could not be read; kept a copy as %s", qUtf8Printable(info.fileName()),
              qUtf8Printable(QFileInfo(target).fileName()));
    return {false, target, true};
}

} // namespace

QString keepAside(const QString &path, const QDateTime &now)
{
    const KeptAside kept = keepAsideCopy(path, now);
    return kept.made ? kept.copy : QString();
}

KeptAside keepAsideTelling(const QString &path, const QDateTime &now)
{
    return keepAsideCopy(path, now);
}

bool ensureKeptAside(const QString &path, const QDateTime &now)
{
    return !keepAsideCopy(path, now).failed;
}

} // namespace AtomicFile
