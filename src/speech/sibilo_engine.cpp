/*
 * Fetches files into the engine's folder, using sibiloDownload() unless the constructor is given
 * another fetcher. download() stops the download before it, records its own id and cancellation
 * source, and awaits the fetcher. cancel() stops the active run and the recorded download.
 */
#include "speech/sibilo_engine.h"

#include "settings/data_folder.h"
#include "speech/sibilo_download.h"
#include "speech/speech_engine_error.h"

#include <QDir>
#include <QPointer>

SibiloEngine::SibiloEngine(std::optional<QString> directory, Fetcher fetcher, QObject *parent)
    : QObject(parent)
    , m_directory(directory.value_or(defaultDirectory()))
    , m_fetcher(fetcher ? std::move(fetcher)
                        : Fetcher([](QUrl source, QString destination, QString digest, mode_t mode, qint64 maximum,
                                     DownloadProgress report, CancellationToken token) {
                              return sibiloDownload(std::move(source), std::move(destination), std::move(digest), mode,
                                                    maximum, std::move(report), std::move(token));
                          }))
    , m_downloadToken(QUuid::createUuid())
{
}

QString SibiloEngine::defaultDirectory()
{
    return DataFolder::defaultPath() + QStringLiteral("/Sibilo");
}

QCoro::Task<void> SibiloEngine::download(QUrl source, QString fileName, QString digest, mode_t mode, qint64 maximum,
                                         DownloadProgress report)
{
    if (!DataFolder::ensure(m_directory)) {
        throw SpeechEngineError(SpeechEngineError::Kind::storage,
                                QStringLiteral("The folder %1 cannot be created.").arg(m_directory));
    }
    // One download at a time: the earlier one is told to stop, and its own call ends separately.
    if (m_downloadTask)
        m_downloadTask->source.cancel();
    const Download current{QUuid::createUuid(), CancellationSource()};
    m_downloadToken = current.id;
    m_downloadTask = current;
    // The engine may be destroyed during the wait, so members are reached only through this
    // pointer afterwards.
    QPointer<SibiloEngine> self(this);
    std::exception_ptr failure;
    try {
        const QString destination = m_directory + QLatin1Char('/') + fileName;
        auto fetching = m_fetcher(std::move(source), destination, std::move(digest), mode, maximum, std::move(report),
                                  current.source.token());
        co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // If download B started while A was running, A finds B's id here and leaves B's record, which
    // cancel() needs to stop B.
    if (self && self->m_downloadToken == current.id)
        self->m_downloadTask.reset();
    if (failure)
        std::rethrow_exception(failure);
}

void SibiloEngine::cancel()
{
    if (m_activeRun)
        m_activeRun->stop();
    if (m_downloadTask) {
        // Copied before the reset, so the stopped download stays on record while a second cancel()
        // finds none to stop.
        m_cancelledDownload = m_downloadTask;
        m_downloadTask->source.cancel();
        m_downloadTask.reset();
    }
}
