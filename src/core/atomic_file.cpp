#include "core/atomic_file.h"

#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

// Writes through a temporary file renamed over `path`. QSaveFile::commit() does not see an error
// of its final buffer flush (a full disk, a file size limit): the truncated file would replace
// the good one. Flushing first reports it.
std::optional<QString> replaceWhole(const QString &path, const QByteArray &bytes, bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Sets the mode of the temporary file, so the file is never visible with a wider one.
    if (ownerOnly)
        file.setPermissions(kFileMode);
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

bool write(const QString &path, const QByteArray &bytes)
{
    if (!ensureFolder(QFileInfo(path).absolutePath()))
        return false;
    return !replaceWhole(path, bytes, true);
}

std::optional<QString> replace(const QString &path, const QByteArray &bytes)
{
    return replaceWhole(path, bytes, false);
}

std::optional<QByteArray> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

namespace {

struct Aside {
    bool failed = false;
    QString made; // the new copy's path, when one was made
};

Aside keepAsideCopy(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    const auto original = read(path);
    const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
    const QDir folder = info.absoluteDir();
    if (original) {
        const auto siblings = folder.entryList({prefix + QLatin1Char('*')}, QDir::Files);
        for (const QString &name : siblings) {
            if (read(folder.filePath(name)) == original)
                return {};
        }
    }
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = folder.filePath(prefix + stamp);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = folder.filePath(prefix + stamp + QLatin1Char('-') + QString::number(n));
    const bool kept = original ? write(target, *original) : QFile::copy(path, target);
    if (!kept) {
        qCWarning(lcStorage, "could not keep the unreadable file %s aside", qUtf8Printable(info.fileName()));
        return {true, {}};
    }
    qCWarning(lcStorage, "%s could not be read; kept a copy as %s", qUtf8Printable(info.fileName()),
              qUtf8Printable(QFileInfo(target).fileName()));
    return {false, target};
}

} // namespace

QString keepAside(const QString &path, const QDateTime &now)
{
    return keepAsideCopy(path, now).made;
}

bool ensureKeptAside(const QString &path, const QDateTime &now)
{
    return !keepAsideCopy(path, now).failed;
}

} // namespace AtomicFile
