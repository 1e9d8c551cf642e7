#pragma once

#include <QObject>

// Whoever started a model download and shows its progress (the first-run window's engine
// step), as far as model preparation reports into it. The receiver implements
// applyDownloadProgress (record the counts when `downloadGeneration` is still its current
// download and that download has not ended); progress may arrive from any thread through
// handleDownloadProgress.
class DownloadProgressReceiver : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Runs applyDownloadProgress on this object's thread in a later event-loop turn.
    // Callable from any thread; a step destroyed meanwhile receives nothing.
    void handleDownloadProgress(qint64 completed, qint64 total, qint64 downloadGeneration)
    {
        QMetaObject::invokeMethod(
            this,
            [this, completed, total, downloadGeneration] {
                applyDownloadProgress(downloadGeneration, completed, total);
            },
            Qt::QueuedConnection);
    }

    virtual void applyDownloadProgress(qint64 downloadGeneration, qint64 completed, qint64 total) = 0;
};
