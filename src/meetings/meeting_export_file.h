#pragma once

#include <QString>

#include <optional>

// Writes exported meeting notes: UTF-8 without a byte-order mark, through a temporary file that
// is renamed over the target, so a failed write leaves no partial file and an existing file is
// replaced only whole. Returns the reason when the write failed.
std::optional<QString> writeMeetingExportFile(const QString &path, const QString &text);
