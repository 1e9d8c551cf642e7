#pragma once

#include "core/async/cancellation_source.h"
#include "speech/download_progress.h"
#include "speech/sibilo_run.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

// The experimental engine: owns its folder, how its executable is fetched, and the
// cancellation of its download and run. Its executable exists only for another platform, so
// here nothing ever launches it; the transcriber refuses the engine before any of this runs.
class SibiloEngine : public QObject {
    Q_OBJECT

public:
    using Fetcher = std::function<QCoro::Task<void>(QUrl source, QString destination, QString digest, mode_t mode,
                                                    qint64 maximum, DownloadProgress report, CancellationToken token)>;

    // One download in flight, cancelled through its source.
    struct Download {
        QUuid id;
        CancellationSource source;
    };

    // `directory` none: the "Sibilo" folder of the data folder. `fetcher` none: sibiloDownload.
    explicit SibiloEngine(std::optional<QString> directory = std::nullopt, Fetcher fetcher = {},
                          QObject *parent = nullptr);

    static QString defaultDirectory();

    QString directory() const { return m_directory; }
    const std::optional<Download> &downloadTask() const { return m_downloadTask; }
    const std::optional<Download> &cancelledDownload() const { return m_cancelledDownload; }
    QUuid downloadToken() const { return m_downloadToken; }
    std::shared_ptr<SibiloRun> activeRun() const { return m_activeRun; }
    void setActiveRun(std::shared_ptr<SibiloRun> run) { m_activeRun = std::move(run); }

    // Fetches `fileName` into the engine's folder (created private to the user).
    QCoro::Task<void> download(QUrl source, QString fileName, QString digest, mode_t mode, qint64 maximum,
                               DownloadProgress report);

    // Stops the active run and cancels the download in flight. Reports nothing.
    void cancel();

private:
    QString m_directory;
    Fetcher m_fetcher;
    std::optional<Download> m_downloadTask;
    std::optional<Download> m_cancelledDownload;
    QUuid m_downloadToken;
    std::shared_ptr<SibiloRun> m_activeRun;
};
