#pragma once

#include "platform/file_manager.h"

// The freedesktop file manager interface (org.freedesktop.FileManager1.ShowItems) on the
// session bus; where no file manager answers it, the file's folder opens in the default
// application for folders.
class DBusFileManager final : public FileManager {
public:
    bool showFile(const QString &path) override;
    bool canOpenFolders() const override;
    bool openFolder(const QString &path) override;
};
