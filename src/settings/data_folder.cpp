#include "settings/data_folder.h"

#include "core/atomic_file.h"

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
