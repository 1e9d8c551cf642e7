#pragma once

#include <QString>

// The per-user folder that holds every store file, the settings and the meeting library:
// $XDG_DATA_HOME/Vantelo (normally ~/.local/share/Vantelo). It holds everything the user ever
// dictated, so it is created private to the user (0700).
class DataFolder {
public:
    // The folder's path, without touching the disk.
    static QString defaultPath();

    // The folder's path, created first when it is missing (a folder deleted while the program
    // runs comes back at the next read or write). A failure to create it is not reported here:
    // the following read finds nothing and the following write fails.
    static QString storageDirectory();

    // Creates `folder` (and any missing parents, all 0700) when it does not exist. Returns
    // whether the folder exists afterwards.
    static bool ensure(const QString &folder);

    // Removes the temporary files that an atomic write left behind when the program was killed
    // between writing and renaming ("history.json.vantelo-tmp-AbC123"). Only regular files of
    // that exact shape go, never a file of the user's; returns how many were removed.
    static int removeStaleTemporaryFiles(const QString &folder);
};
