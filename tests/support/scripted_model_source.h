#pragma once

#include "speech/speech_model_source.h"

#include <QList>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

// A model source for logic tests. Each download reports the scripted progress, then either
// returns "/models/<id>" or throws the next queued failure. With holding on, downloads wait
// until release() (or their token is cancelled), so tests can interleave calls.
class ScriptedModelSource : public SpeechModelSource {
public:
    QCoro::Task<QString> download(QString modelId, DownloadProgress progress, CancellationToken token) override;
    void purge(const QString &modelId) override { m_purged.append(modelId); }
    // Whether a model counts as not yet on disk (a download would fetch it); none are by default.
    bool needsDownload(const QString &modelId) const override { return m_missing.contains(modelId); }
    void setMissing(QStringList models) { m_missing = std::move(models); }

    void setHolding(bool holding) { m_holding = holding; }
    // Held downloads that ignore their token (to model a transfer that finishes late).
    void setIgnoringCancellation(bool ignoring) { m_ignoringCancellation = ignoring; }
    // Lets every waiting download go on (or only the oldest); returns how many there were.
    int release();
    bool releaseOldest();
    // Held downloads, including ones that already ended by cancellation.
    int waiting() const { return int(m_wakers.size()); }

    void queueFailure(std::exception_ptr error) { m_failures.append(std::move(error)); }
    void setProgress(QList<QPair<qint64, qint64>> reports) { m_progress = std::move(reports); }

    const QStringList &requested() const { return m_requested; }
    const QStringList &purged() const { return m_purged; }

private:
    bool m_holding = false;
    bool m_ignoringCancellation = false;
    QList<std::function<void()>> m_wakers;
    QList<std::exception_ptr> m_failures;
    QList<QPair<qint64, qint64>> m_progress;
    QStringList m_requested;
    QStringList m_purged;
    QStringList m_missing;
};
