#include "meetings/meeting_library_file.h"

#include "meetings/meeting_library_recovery.h"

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
    if (!QDir().mkpath(directory)) {
        const QString dataFolder = QFileInfo(directory).absolutePath();
        return ::access(QFile::encodeName(dataFolder).constData(), W_OK) != 0
                   ? QStringLiteral("the data folder %1 cannot be written").arg(QDir::toNativeSeparators(dataFolder))
                   : QString::fromUtf8(std::strerror(errno ? errno : EACCES));
    }
    if (::chmod(QFile::encodeName(directory).constData(), 0700) != 0)
        return QString::fromUtf8(std::strerror(errno));
    return std::nullopt;
}

MeetingLibraryFile::Loaded MeetingLibraryFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    if (file.size() > librarySizeLimit) {
        return {{}, QStringLiteral("%1 is %2 MB, far larger than any library Vantelo writes, so it was not read. It "
                                   "was left as it is.")
                        .arg(QDir::toNativeSeparators(path))
                        .arg(file.size() / (1024 * 1024))};
    }
    try {
        return {MeetingRecord::decodeLibrary(file.readAll()), std::nullopt};
    } catch (const std::exception &) {
        return {{}, QStringLiteral("The data couldn't be read because it isn't in the correct format.")};
    }
}

MeetingLibraryFile::Loaded MeetingLibraryFile::readAndRecover(const QString &directory)
{
    Loaded library = read(path(directory));
    if (library.failure)
        return library; // a library that cannot be read names no file: nothing is removed
    library.repaired = MeetingLibraryRecovery::finishInterruptedRecordings(directory, library.records);
    MeetingLibraryRecovery::removeUnreferencedAudio(directory, library.records);
    return library;
}
