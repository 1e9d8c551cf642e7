/*
 * Prepares the library folder, then reads and decodes the library in it. Problems come back as
 * text for the user, in the optional result or in Loaded::failure, with the records left empty.
 * readAndRecover() first reads, then completes interrupted recordings, then deletes unused audio,
 * and stops after the first step if reading failed.
 */
#include "meetings/meeting_library_file.h"

#include "meetings/meeting_library_recovery.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString MeetingLibraryFile::fileName()
{
    return QStringLiteral("meetings.json");
}

QString MeetingLibraryFile::path(const QString &directory)
{
    return directory + QLatin1Char('/') + fileName();
}

std::optional<QString> MeetingLibraryFile::prepareFolder(const QString &directory)
{
    // mkpath also succeeds when the folder already exists, so failure means it could not be made.
    if (!QDir().mkpath(directory)) {
        // A parent folder without write permission is named in the message; for other causes the
        // system's error text is used, with EACCES standing in when errno is 0.
        const QString dataFolder = QFileInfo(directory).absolutePath();
        return ::access(QFile::encodeName(dataFolder).constData(), W_OK) != 0
            ? QStringLiteral("the data folder %1 cannot be written").arg(QDir::toNativeSeparators(dataFolder))
            : QString::fromUtf8(std::strerror(errno ? errno : EACCES));
    }
    // mkpath creates folders with permissions that depend on the umask, so the mode is set
    // explicitly.
    if (::chmod(QFile::encodeName(directory).constData(), 0700) != 0)
        return QString::fromUtf8(std::strerror(errno));
    return std::nullopt;
}

MeetingLibraryFile::Loaded MeetingLibraryFile::read(const QString &path)
{
    const AtomicFile::Read file = AtomicFile::readAtMost(path, librarySizeLimit);
    using Status = AtomicFile::Read::Status;
    switch (file.status) {
    case Status::ok:
        break;
    case Status::missing:
        return {{}, QString::fromLocal8Bit(std::strerror(ENOENT))};
    case Status::unreadable:
        // Code 0 would produce a text that speaks of success, so EIO takes its place.
        return {{}, QString::fromLocal8Bit(std::strerror(file.error ? file.error : EIO))};
    case Status::notAFile:
        return {{},
                QStringLiteral("%1 is not a file Vantelo can read (a folder, a pipe or a link to a device), so it "
                               "was not read. It was left as it is.")
                    .arg(QDir::toNativeSeparators(path))};
    // The size is rounded down to whole units of 1024 * 1024 bytes: 50,000,000 bytes are shown as
    // 47 MB.
    case Status::tooLarge:
        return {{},
                QStringLiteral("%1 is %2 MB, far larger than any library Vantelo writes, so it was not read. It "
                               "was left as it is.")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(file.size / (1024 * 1024))};
    }
    try {
        return {MeetingRecord::decodeLibrary(file.bytes), std::nullopt};
    } catch (const std::exception &) {
        return {{}, QStringLiteral("The data couldn't be read because it isn't in the correct format.")};
    }
}

MeetingLibraryFile::Loaded MeetingLibraryFile::readAndRecover(const QString &directory)
{
    Loaded library = read(path(directory));
    // The records are empty after a failed read, so every generated audio name would count as
    // unused and be deleted.
    if (library.failure)
        return library; // a library that cannot be read names no file: nothing is removed
    library.repaired = MeetingLibraryRecovery::finishInterruptedRecordings(directory, library.records);
    MeetingLibraryRecovery::removeUnreferencedAudio(directory, library.records);
    return library;
}
