#include "settings/data_folder.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

QString DataFolder::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Vantelo");
}

QString DataFolder::storageDirectory()
{
    const QString folder = defaultPath();
    ensure(folder);
    return folder;
}

bool DataFolder::ensure(const QString &folder)
{
    return AtomicFile::ensureFolder(folder);
}

int DataFolder::removeStaleTemporaryFiles(const QString &folder)
{
    // The atomic writer names its temporary file after the target plus six random characters.
    static const QRegularExpression temporary(QStringLiteral("^[^/]+\\.json\\.[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !temporary.match(entry.fileName()).hasMatch())
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}
