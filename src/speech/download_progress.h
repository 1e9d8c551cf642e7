#pragma once

#include <QtGlobal>

#include <functional>

// Receives (completed, total) of a download, in bytes; total is -1 when unknown.
using DownloadProgress = std::function<void(qint64 completed, qint64 total)>;
