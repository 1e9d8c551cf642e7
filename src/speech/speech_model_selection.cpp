/*
 * Ties each model operation to a pair of model name and selection generation held by the host.
 * selectSpeechModel raises the generation, stores the name, switches the transcriber and returns
 * the number, which callers hand back to the readiness and preparation calls. A call whose pair no
 * longer matches ends with false or CancelledError, so late work cannot pass for the current
 * selection.
 */
#include "speech/speech_model_selection.h"

#include "core/async/cancelled_error.h"
#include "speech/meeting_busy_error.h"
#include "speech/model_preparation_status.h"
#include "speech/sibilo_error.h"
#include "speech/speech_model_host.h"
#include "speech/transcriber.h"

SpeechModelSelection::SpeechModelSelection(SpeechModelHost &host, Transcriber &transcriber,
                                           ModelPreparationStatus &status, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_transcriber(transcriber)
    , m_status(status)
{
}

bool SpeechModelSelection::isCurrent(const QString &model, qint64 selection) const
{
    // The name alone is not enough: after choosing A (4), B (5) and A again (6), work begun under
    // 4 has the right name but is outdated.
    return m_host.whisperModel() == model && m_host.modelSelectionGeneration() == selection;
}

QCoro::Task<qint64> SpeechModelSelection::selectSpeechModel(QString model, CancellationToken token)
{
    // All refusals come before the first change, so a refused call leaves the selection and
    // settings as they were.
    if (m_host.isMeetingBusy())
        throw MeetingBusyError();
    token.throwIfCancelled();
    if (model == QLatin1String("sibilo"))
        throw SibiloError(SibiloError::Case::unsupportedArchitecture);
    // Comes before the early return, so choosing the current model again still permits its
    // download. That return keeps the generation, leaving running work valid.
    m_transcriber.allowDownload(model);
    if (m_host.whisperModel() == model)
        co_return m_host.modelSelectionGeneration();

    QPointer<SpeechModelSelection> self(this);
    const qint64 selection = m_host.modelSelectionGeneration() + 1;
    // Raised before the settings change, so work checked from its handler onwards already counts
    // as outdated. The transcriber ignores a generation that is not higher than its last.
    m_host.setModelSelectionGeneration(selection);
    m_host.cancelTake();
    m_host.storeWhisperModel(model);
    m_host.clearLastError();
    m_status.reset(model);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto select = m_transcriber.select(model, selection);
    co_await select;
    // `self` is tested first because isCurrent reads members, which are gone if this object died
    // during the wait.
    if (!self || !isCurrent(model, selection))
        throw CancelledError();
    co_return selection;
}

QCoro::Task<bool> SpeechModelSelection::isSpeechModelReady(QString model, qint64 selection)
{
    if (!isCurrent(model, selection))
        co_return false;
    // A loaded pipeline belongs to the transcriber's own model, so that name must match too.
    if (m_transcriber.modelName() != model || model == QLatin1String("sibilo") || !m_transcriber.hasLoadedPipeline())
        co_return false;
    co_return isCurrent(model, selection);
}

QCoro::Task<void> SpeechModelSelection::prepareSelectedModel(QString model, qint64 selection, DownloadProgress progress)
{
    QPointer<SpeechModelSelection> self(this);
    // Checked before allowDownload, so an outdated request does not permit a download.
    if (!isCurrent(model, selection))
        throw CancelledError();
    m_transcriber.allowDownload(model);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto prepare = m_transcriber.prepareSelectedModel(model, std::move(progress));
    co_await prepare;
    if (!self || !isCurrent(model, selection))
        throw CancelledError();
}

// `downloadGeneration` only labels progress for `step`; validity rests on `selection`.
QCoro::Task<void> SpeechModelSelection::prepareSelectedModelForDownloadStep(QString model, qint64 selection,
                                                                            qint64 downloadGeneration,
                                                                            QPointer<DownloadProgressReceiver> step)
{
    QPointer<SpeechModelSelection> self(this);
    if (!isCurrent(model, selection))
        throw CancelledError();
    m_transcriber.allowDownload(model);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto prepare = m_transcriber.prepareSelectedModelForDownloadStep(model, downloadGeneration, std::move(step));
    co_await prepare;
    if (!self || !isCurrent(model, selection))
        throw CancelledError();
}
