#include "settings/data_folder.h"

#include <QDir>
#include <QFileInfo>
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
    if (QFileInfo(folder).isDir())
        return true;
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    const QString parent = QFileInfo(absolute).path();
    if (!QDir().mkpath(parent))
        return false;
    // Created with its final permissions, so there is no moment in which others could enter it.
    QDir().mkdir(absolute, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFileInfo(absolute).isDir();
}
