#pragma once

#include "core/async/cancellation_token.h"
#include "speech/download_progress.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Where the transcriber gets a model file from: downloads it when needed (verified before it
// is handed out) and removes a model's files when they cannot be loaded.
class SpeechModelSource {
public:
    virtual ~SpeechModelSource() = default;

    // The path of the complete, verified model file of `modelId`. Throws SpeechEngineError
    // (unknown model, network, verification, storage) or CancelledError.
    virtual QCoro::Task<QString> download(QString modelId, DownloadProgress progress, CancellationToken token) = 0;

    // Removes the downloaded files of exactly this model id; does nothing for an empty or
    // unknown id. File errors are ignored.
    virtual void purge(const QString &modelId) = 0;

    // Where the model's file goes, so a user who has it can put it there; empty when this
    // source keeps no files of its own.
    virtual QString filePath(const QString &modelId) const
    {
        Q_UNUSED(modelId);
        return {};
    }
    // The exact size in bytes of the model's file, or -1 when this source does not know it.
    virtual qint64 expectedSize(const QString &modelId) const
    {
        Q_UNUSED(modelId);
        return -1;
    }
    // Getting the model would fetch it from the network (its file is not in place yet).
    virtual bool needsDownload(const QString &modelId) const
    {
        Q_UNUSED(modelId);
        return false;
    }
};
