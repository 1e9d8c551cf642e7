#pragma once

#include <QString>

// The desktop's file manager, asked to show one file.
class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the folder of `path` with the file selected where the file manager can, else the
    // folder. False when nothing could be opened.
    virtual bool showFile(const QString &path) = 0;
    // A file manager (or another program for folders) is there to open a folder with.
    virtual bool canOpenFolders() const { return false; }
    // Opens the folder itself. False when nothing could be opened.
    virtual bool openFolder(const QString &path)
    {
        Q_UNUSED(path);
        return false;
    }
};
