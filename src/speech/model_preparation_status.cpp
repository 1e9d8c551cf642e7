/*
 * Prepares one speech model at a time and turns the outcome into status text. begin() starts a
 * task on run(), which selects the model, asks whether it is ready, prepares it if it is not, and
 * asks again. Success is written by run() itself and failure by fail(); both first record the
 * generation in m_settled, which shuts out progress reports still queued. The setters emit only on
 * a change, so repeated values cost observers nothing.
 */
#include "speech/model_preparation_status.h"

#include "core/async/cancelled_error.h"
#include "speech/model_not_ready_error.h"
#include "speech/sibilo_error.h"
#include "speech/speech_model_selection.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

ModelPreparationStatus::ModelPreparationStatus(QObject *parent)
    : QObject(parent)
{
}

ModelPreparationStatus::~ModelPreparationStatus()
{
    // run() may still be suspended at this point; it holds a QPointer to this object and checks it
    // before it reports an outcome.
    m_task.cancel();
}

QString ModelPreparationStatus::preparingText()
{
    return QStringLiteral("Preparing model…");
}

QString ModelPreparationStatus::readyText()
{
    return QStringLiteral("Ready to transcribe");
}

QString ModelPreparationStatus::downloadingText(qint64 completed, qint64 total)
{
    // `total` must not be zero. Truncating keeps the figure from running ahead: 999 of 1000 bytes
    // is 99.9 and reads 99%.
    const double percent = std::clamp(double(completed) / double(total) * 100.0, 0.0, 100.0);
    return QStringLiteral("Downloading %1%").arg(static_cast<int>(std::trunc(percent)));
}

void ModelPreparationStatus::reset(const QString &model)
{
    // The same model keeps all its state, including a failure and its retry offer.
    if (m_target && *m_target == model)
        return;
    // The generation moves on before the cancel, so that a run which the cancel resumes at once
    // already counts as stale.
    ++m_generation;
    m_task.cancel();
    m_task = TaskHandle();
    m_target.reset();
    m_failure = nullptr;
    // The default argument clears the percentage as well.
    setMessage(std::nullopt);
    setErrorDetail(std::nullopt);
    setCanRetry(false);
}

void ModelPreparationStatus::begin(const QString &model, SpeechModelSelection &controller)
{
    const qint64 generation = ++m_generation;
    m_task.cancel();
    m_target = model;
    m_failure = nullptr;
    setMessage(preparingText());
    setErrorDetail(std::nullopt);
    setCanRetry(false);
    QPointer<SpeechModelSelection> target(&controller);
    m_task = startTask([this, model, target, generation](
                           CancellationToken token) -> QCoro::Task<> { return run(model, target, generation, token); },
                       QStringLiteral("model preparation"), {}, this);
    // A task cancelled before it starts never runs; observers still learn that it ended.
    m_task.onFinished([self = QPointer<ModelPreparationStatus>(this), generation] {
        // The signal carries the generation it was started with, so observers can tell the end of
        // a superseded task from that of the current one.
        if (self)
            emit self->preparationEnded(generation);
    });
}

QCoro::Task<void> ModelPreparationStatus::run(QString model, QPointer<SpeechModelSelection> controller,
                                              qint64 generation, CancellationToken token)
{
    QPointer<ModelPreparationStatus> self(this);
    // `self` is tested first because the last test reads a member through it.
    auto stale = [&] { return !self || token.isCancelled() || self->m_generation != generation; };

    std::exception_ptr failure;
    try {
        // A controller that is gone is treated as a cancellation, which fail() shows as a stopped
        // download with a retry. The test is repeated before each later use, since the controller
        // may be destroyed during any wait.
        if (!controller)
            throw CancelledError();
        // Named tasks throughout: GCC 12 may destroy temporaries of a co_await expression twice.
        auto select = controller->selectSpeechModel(model, token);
        // This number goes into each later call on the controller, tying the checks and the
        // preparation to this one selection.
        const qint64 selection = co_await select;
        if (stale())
            co_return;
        auto readiness = controller->isSpeechModelReady(model, selection);
        bool ready = co_await readiness;
        if (!ready) {
            DownloadProgress progress = [self, generation](qint64 completed, qint64 total) {
                if (!self)
                    return;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, generation, completed, total] {
                        // Tested again here because the object may have been destroyed while the
                        // report was queued.
                        if (self)
                            self->reportProgress(generation, completed, total);
                    },
                    Qt::QueuedConnection);
            };
            if (!controller)
                throw CancelledError();
            auto prepare = controller->prepareSelectedModel(model, selection, progress);
            co_await prepare;
        }
        // A superseded run leaves quietly, without writing an outcome over that of its successor.
        if (stale())
            co_return;
        if (!controller)
            throw CancelledError();
        auto check = controller->isSpeechModelReady(model, selection);
        ready = co_await check;
        if (!ready)
            throw ModelNotReadyError(model);
        if (self && self->m_generation == generation) {
            // Recorded before the message changes, so a late report cannot replace the ready text
            // with a percentage.
            self->m_settled = generation;
            self->setMessage(readyText());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        self->fail(generation, failure);
}

void ModelPreparationStatus::fail(qint64 generation, std::exception_ptr error)
{
    // Errors of a superseded run, including the cancellation that begin() or reset() caused, are
    // dropped here.
    if (m_generation != generation)
        return;
    m_settled = generation;
    m_failure = error;
    try {
        // Rethrown only to sort the error by type; the general handlers must stay last.
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        setMessage(QStringLiteral("Download stopped"));
        setErrorDetail(QStringLiteral("Try again to prepare this model."));
        setCanRetry(true);
    } catch (const SibiloError &e) {
        if (e.errorCase() == SibiloError::Case::unsupportedLanguage
            || e.errorCase() == SibiloError::Case::unsupportedArchitecture) {
            // No retry is offered, as another attempt would meet the same language or
            // architecture; m_canRetry is still false from begin().
            setMessage(QStringLiteral("Model unavailable"));
            setErrorDetail(e.message());
        } else {
            setMessage(QStringLiteral("Download failed"));
            setErrorDetail(e.message());
            setCanRetry(true);
        }
    } catch (const std::exception &e) {
        setMessage(QStringLiteral("Download failed"));
        setErrorDetail(QString::fromUtf8(e.what()));
        setCanRetry(true);
    } catch (...) {
        setMessage(QStringLiteral("Download failed"));
        setErrorDetail(QStringLiteral("Unknown error."));
        setCanRetry(true);
    }
}

void ModelPreparationStatus::reportProgress(qint64 generation, qint64 completed, qint64 total)
{
    // Reports are queued: the last of a load another caller started may arrive after the outcome.
    if (generation != m_generation || generation == m_settled || total <= 0)
        return;
    // 50 of 200 bytes gives "Downloading 25%" with 25.0 as the percentage. 200 of 200 goes back to
    // the preparing text without a percentage, since the run is not over when the bytes are in.
    if (completed < total)
        setMessage(downloadingText(completed, total),
                   std::clamp(double(completed) / double(total) * 100.0, 0.0, 100.0));
    else
        setMessage(preparingText());
}

void ModelPreparationStatus::setMessage(std::optional<QString> value, std::optional<double> percent)
{
    // The percentage has no signal of its own, so messageChanged also covers it: going from 25.2
    // to 25.7 emits although the text stays at 25%. It is stored before the emit so that handlers
    // read both new values.
    const bool newPercent = m_downloadPercent != percent;
    m_downloadPercent = percent;
    if (m_message == value && !newPercent)
        return;
    m_message = std::move(value);
    emit messageChanged();
}

void ModelPreparationStatus::setErrorDetail(std::optional<QString> value)
{
    if (m_errorDetail == value)
        return;
    m_errorDetail = std::move(value);
    emit errorDetailChanged();
}

void ModelPreparationStatus::setCanRetry(bool value)
{
    if (m_canRetry == value)
        return;
    m_canRetry = value;
    emit canRetryChanged();
}
