// The dictation run: transcription, snippet match, the cleanup stage and delivery; a failed
// cleanup is handed to the cloud key checks, which pause a provider that is set up wrong.

#include "dictation/app_controller.h"

#include "cleanup/cleanup_stage.h"
#include "cleanup/cloud_key_check.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "dictation/app_controller_log.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/take_log.h"
#include "settings/snippet_store.h"
#include "speech/sibilo_error.h"
#include "speech/speech_model_problem.h"
#include "speech/transcriber.h"

#include <QPointer>

#include <algorithm>

bool AppController::isLive(const QUuid &takeId, const CancellationToken &token) const
{
    return lifecycle().isCurrent(takeId) && !token.isCancelled();
}

AppController::RunningTranscription AppController::startTranscription(const Samples &samples, const QString &language)
{
    // The task runs at once up to handing the samples to the engine's worker thread.
    return std::make_shared<QCoro::Task<QString>>(
        m_transcriber->transcribe(std::vector<float>(samples.begin(), samples.end()), language));
}

void AppController::startDictationTask(Samples samples, Take take, qint64 dictationGeneration,
                                       qint64 modelSelectionGeneration, RunningTranscription transcription)
{
    // The run holds the controller until it ends; the controller lives as long as the process.
    m_dictationTask = startTask(
        [this, samples = std::move(samples), take = std::move(take), dictationGeneration, modelSelectionGeneration,
         transcription = std::move(transcription)](CancellationToken token) {
            return runDictation(samples, take, dictationGeneration, modelSelectionGeneration, token, transcription);
        },
        QStringLiteral("dictation"), {}, this);
}

QCoro::Task<> AppController::runDictation(Samples samples, Take take, qint64 dictationGeneration,
                                          qint64 modelSelectionGeneration, CancellationToken token,
                                          RunningTranscription running)
{
    if (!lifecycle().isCurrent(take.id) || dictationGeneration != m_dictationGeneration
        || modelSelectionGeneration != m_modelSelectionGeneration)
        co_return;
    setWorking(true);

    const auto finish = [this, id = take.id] {
        if (lifecycle().isCurrent(id))
            setWorking(false);
    };

    // Every awaited task is held in a named variable first: GCC 12 can destroy temporaries of a
    // co_await expression twice, which frees shared state (a provider, a key) too early.
    const std::shared_ptr<const bool> alive = m_alive;
    QString transcript;
    try {
        if (!running)
            running = startTranscription(samples, take.settings.language);
        auto transcription = std::move(*running);
        transcript = co_await transcription;
    } catch (...) {
        // The transcription outlives a cancelled run on purpose (an overtaken take still offers its
        // words), so it can end after the controller is gone: then nothing of it may be touched.
        if (!*alive)
            co_return;
        const std::exception_ptr error = std::current_exception();
        if (isLive(take.id, token)) {
            qCCritical(lcController).noquote()
                << QStringLiteral("take %1: transcription failed").arg(TakeLog::tag(take.id));
            QString message = QStringLiteral("Dictation failed — audio available for Retry");
            QString hudText;
            QStringList shorterHUDTexts;
            if (const auto problem = SpeechModelProblem::statusLine(m_settings.whisperModel, error)) {
                message = *problem;
                hudText = SpeechModelProblem::hudText();
                shorterHUDTexts = {SpeechModelProblem::shortHUDText()};
            }
            try {
                std::rethrow_exception(error);
            } catch (const SibiloError &sibilo) {
                if (sibilo.errorCase() == SibiloError::Case::unsupportedLanguage)
                    message = sibilo.message();
            } catch (...) {
            }
            setLastError(message);
            m_hud->show(HUDController::State::failure(HUDController::HUDError::timeout, hudText, shorterHUDTexts));
        }
        finish();
        co_return;
    }
    if (!*alive)
        co_return;
    reportSpeechModelLoad(nullptr);
    const QString tag = TakeLog::tag(take.id);
    qCInfo(lcController).noquote() << QStringLiteral("take %1: transcription finished, %2 characters%3")
                                          .arg(tag)
                                          .arg(transcript.size())
                                          .arg(isLive(take.id, token) ? QString() : QStringLiteral(", take overtaken"));
    const QString appName = take.destination.appName;
    if (!isLive(take.id, token)) {
        // Overtaken while transcribing: the words are still offered for a manual copy.
        if (!transcript.isEmpty()) {
            modifyLifecycle([&](DictationLifecycle &lifecycle) {
                lifecycle.keep(
                    {take.id, transcript, QStringLiteral("Cancelled — raw transcript ready to copy"), appName, false});
            });
            tellOvertaken();
        }
        finish();
        co_return;
    }
    if (transcript.trimmed().isEmpty()) {
        m_hud->show(HUDController::State::tooShort());
        finish();
        co_return;
    }
    setLastRecognizedText(transcript);
    m_producedRaw = ProducedRaw{take.id, transcript, appName};
    if (!isLive(take.id, token)) {
        finish();
        co_return;
    }
    if (take.practice) {
        // The words already show where they were spoken: recorded, with nothing to paste.
        modifyLifecycle([&](DictationLifecycle &lifecycle) {
            lifecycle.keep({take.id, transcript, QStringLiteral("Raw transcript"), appName, false});
        });
        commitTake(take.id, true);
        modifyLifecycle([&](DictationLifecycle &lifecycle) { lifecycle.dismiss(take.id); });
        m_producedRaw.reset();
        setLastError(std::nullopt);
        setPartialTranscript(std::nullopt);
        m_hud->hide();
        finish();
        co_return;
    }

    if (const std::optional<QString> expansion = m_stores.snippetStore.match(transcript)) {
        qCInfo(lcController).noquote() << QStringLiteral("take %1: cleanup route: snippet expansion").arg(tag);
        auto delivery = deliver(*expansion, take, take.destination, QStringLiteral("Snippet expansion"), token);
        co_await delivery;
        finish();
        co_return;
    }

    const CloudRewriteGate gate = m_cloudKeys->cloudGate();
    const Backend backend = take.settings.backend();
    const bool attempt = backend != Backend::none && m_settings.backend() == backend
        && m_settings.cleanupModelOverride == take.settings.cleanupModelOverride;
    qCInfo(lcController).noquote() << QStringLiteral("take %1: cleanup route: %2")
                                          .arg(tag, attempt ? toRaw(backend) : QStringLiteral("none (raw transcript)"));
    CleanupOutcome outcome = CleanupStage::raw(transcript);
    if (attempt) {
        m_hud->show(HUDController::State::cleaning());
        auto cleaning = m_cleanup->run({transcript, take.settings, take.mode, take.style, take.context}, token,
                                       m_quitting.token());
        outcome = co_await cleaning;
        if (!isLive(take.id, token)) {
            finish();
            co_return;
        }
        if (m_settings.backend() != backend || m_settings.cleanupModelOverride != take.settings.cleanupModelOverride) {
            // The provider set-up changed during the request: its answer no longer applies.
            outcome = CleanupStage::raw(transcript);
        }
        qCInfo(lcController).noquote()
            << QStringLiteral("take %1: cleanup result: %2")
                   .arg(tag,
                        outcome.failure ? QStringLiteral("raw transcript kept (%1)").arg(toRaw(*outcome.failure))
                                        : QStringLiteral("cleaned text"));
    }
    const std::optional<RewriteFailure> failure = outcome.failure;

    auto delivery = deliver(outcome.text, take, take.destination, outcome.label, token);
    co_await delivery;
    // A paste settling when the controller goes ends in its destructor: nothing more then.
    if (!*alive)
        co_return;
    if (failure) {
        const bool current = isLive(take.id, token);
        const auto &pending = lifecycle().pending;
        const bool kept
            = std::any_of(pending.begin(), pending.end(), [&](const auto &entry) { return entry.id == take.id; });
        m_cloudKeys->handleRewriteFailure(*failure, backend, gate, current, kept);
    }
    finish();
}
