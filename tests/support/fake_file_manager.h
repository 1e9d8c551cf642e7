#pragma once

#include "platform/file_manager.h"

#include <QStringList>

// A file manager that records what it was asked to show or open; whether it can open folders
// is the test's choice.
class FakeFileManager final : public FileManager {
public:
    QStringList shown;
    QStringList opened;
    bool opensFolders = true;

    bool showFile(const QString &path) override
    {
        shown << path;
        return true;
    }
    bool canOpenFolders() const override { return opensFolders; }
    bool openFolder(const QString &path) override
    {
        opened << path;
        return opensFolders;
    }
};
