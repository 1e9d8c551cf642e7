#include "settings/data_folder.h"

#include "core/atomic_file.h"

#include <QStandardPaths>

QString DataFolder::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vantelo");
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
    // Earlier versions named their temporary files "<name>.<6 letters>", a shape the user's own
    // copies have too ("history.json.backup"): those are left alone, only our own marked names go.
    return AtomicFile::removeStaleTemporaries(folder);
}
