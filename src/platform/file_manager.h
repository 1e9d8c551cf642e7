#pragma once

#include <QString>

// The desktop's file manager, asked to show one file.
class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the folder of `path` with the file selected where the file manager can, else the
    // folder. False when nothing could be opened.
    virtual bool showFile(const QString &path) = 0;
};
