#pragma once

#include "speech/speech_model_catalog.h"
#include "speech/speech_model_source.h"

#include <QObject>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

// Downloads the model files of the catalog from the model repository into
// <models folder>/whisper-<id>/<file>. A download goes to "<file>.part" first (resumed with an
// HTTP range request when a part is already there), is checked against the catalog's size and
// SHA-256 and only then renamed to its final name, so a partial or damaged file is never
// handed out. A file of another size found under the model's name is moved aside, not deleted:
// the program did not write it.
class SpeechModelDownloader : public QObject, public SpeechModelSource {
    Q_OBJECT

public:
    // `baseUrl` empty: $VANTELO_MODEL_BASE_URL when set, else defaultBaseUrl().
    SpeechModelDownloader(QString modelsFolder, SpeechModelCatalog catalog, QUrl baseUrl = {},
                          QObject *parent = nullptr);
    ~SpeechModelDownloader() override;

    // The repository's files at a fixed revision, so the catalog's digests stay valid.
    static QUrl defaultBaseUrl();
    // <data folder>/Models
    static QString defaultModelsFolder();

    QString modelsFolder() const { return m_modelsFolder; }
    QUrl baseUrl() const { return m_baseUrl; }
    const SpeechModelCatalog &catalog() const { return m_catalog; }
    // The folder of one model; its name ends with the model id.
    QString modelFolder(const QString &modelId) const;
    // Where the verified file of the model lives; empty for an unknown id.
    QString modelFilePath(const QString &modelId) const;
    // A verified file is present.
    bool isDownloaded(const QString &modelId) const;

    // A transfer that receives nothing for this long fails (0: never).
    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }

    QCoro::Task<QString> download(QString modelId, DownloadProgress progress, CancellationToken token) override;
    void purge(const QString &modelId) override;
    QString filePath(const QString &modelId) const override { return modelFilePath(modelId); }
    qint64 expectedSize(const QString &modelId) const override;
    bool needsDownload(const QString &modelId) const override
    {
        return m_catalog.contains(modelId) && !isDownloaded(modelId);
    }

    // Where a file of the wrong size found under a model's name is kept: "<file>.wrong-size", or
    // with a number when that is taken.
    static QString setAsideName(const QString &path);

private:
    QCoro::Task<QString> fetch(QString modelId, SpeechModelFile entry, DownloadProgress progress,
                               CancellationToken token);
    // Renames the file at `path` to setAsideName(path) and returns what to tell the user; throws
    // SpeechEngineError(storage) when it cannot be moved.
    static QString moveAside(const QString &modelId, const QString &path, qint64 expectedSize);

    QString m_modelsFolder;
    SpeechModelCatalog m_catalog;
    QUrl m_baseUrl;
    QNetworkAccessManager *m_network;
    std::chrono::milliseconds m_stallTimeout{60000};
};
