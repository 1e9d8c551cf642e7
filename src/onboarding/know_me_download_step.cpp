/*
 * Takes a speech model from the user's pick to loaded and ready. Each attempt goes through
 * schedule, which raises m_generation, clears the last attempt's state and starts runSelection.
 * That coroutine waits, switches the model, prepares it if needed and, unless superseded, ends in
 * markReady or fail. Progress reports move the meter, whose changed signal updates the flow and
 * then this object's listeners. The step may be gone when a coroutine resumes, so a QPointer is
 * tested before members are used again.
 */
#include "onboarding/know_me_download_step.h"

#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/text.h"
#include "dictation/dictation_session.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/speech_engine_options.h"
#include "settings/dictionary_store.h"
#include "settings/profile_store.h"
#include "speech/model_not_ready_error.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_problem.h"
#include "speech/speech_model_selection.h"
#include "speech/speech_model_source.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// An exception_ptr can only be examined by rethrowing it. It must not be null.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

// An id that is not among the options is returned as it is, so the failure text still names
// something.
QString engineName(const QString &id)
{
    for (const EngineOption &option : engineOptions()) {
        if (option.id == id)
            return option.name;
    }
    return id;
}

} // namespace

KnowMeDownloadStep::KnowMeDownloadStep(OnboardingAccess access, OnboardingFlow &flow, QObject *parent)
    : DownloadProgressReceiver(parent)
    , m_access(access)
    , m_flow(flow)
    , m_meter(access.dictation.clock())
    , m_placedFilePoll(new QTimer(this))
{
    m_placedFilePoll->setInterval(placedFilePollMs);
    connect(m_placedFilePoll, &QTimer::timeout, this, &KnowMeDownloadStep::pickUpPlacedFile);
    // The flow's footer capsule mirrors the overall progress.
    connect(&m_meter, &DownloadMeter::changed, this, [this] {
        // The flow gets the new fraction before changed() goes out, so listeners that read it
        // there see the current value.
        m_flow.setDownloadFraction(m_meter.displayFraction());
        emit changed();
    });
}

KnowMeDownloadStep::~KnowMeDownloadStep()
{
    m_pending.cancel();
    m_check.cancel();
}

QString KnowMeDownloadStep::recommended() const
{
    return m_recommended.value_or(recommendedSpeechModel());
}

void KnowMeDownloadStep::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit changed();
}

void KnowMeDownloadStep::hydrate()
{
    if (!m_hydrated) {
        m_hydrated = true;
        // Read only the first time, so coming back to the step keeps what the user has typed.
        m_name = m_access.profiles.profile().name;
        emit changed();
    }
    if (m_flow.downloadDone())
        return;
    // Showing the step again starts no second check while one is running, and none once an engine
    // is picked.
    if (!m_selected && m_check.isFinished()) {
        QPointer<KnowMeDownloadStep> self(this);
        m_check = startTask(
            [self](CancellationToken token) -> QCoro::Task<> {
                if (self) {
                    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
                    auto check = self->checkCurrentModel(token);
                    co_await check;
                }
            },
            QStringLiteral("onboarding model check"), {}, this);
    }
}

QCoro::Task<> KnowMeDownloadStep::checkCurrentModel(CancellationToken token)
{
    QPointer<KnowMeDownloadStep> self(this);
    const QString model = m_access.dictation.settings().whisperModel;
    const qint64 selection = m_access.dictation.modelSelectionGeneration();
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto readiness = m_access.modelSelection.isSpeechModelReady(model, selection);
    const bool ready = co_await readiness;
    if (!self || token.isCancelled())
        co_return;
    // During the wait the user may have picked an engine, or the model may have been switched
    // elsewhere. The answer then concerns an old selection and must not override the new one.
    if (m_selected || m_access.dictation.modelSelectionGeneration() != selection)
        co_return;
    if (ready) {
        m_skipProgress = true;
        m_flow.setDownloadDone(true);
        emit changed();
    } else {
        choose(recommended());
    }
}

void KnowMeDownloadStep::choose(const QString &id)
{
    // Picking the selected engine again does nothing, even after a failure; retry is the way to
    // run it once more.
    if (m_selected == id)
        return;
    m_selected = id;
    // Picks made in quick succession replace each other during this delay, so only the last one
    // switches the model.
    schedule(id, chooseDelayMs);
}

void KnowMeDownloadStep::retry()
{
    if (m_selected)
        schedule(*m_selected, retryDelayMs);
}

QString KnowMeDownloadStep::modelFolder() const
{
    const QString path = m_selected ? m_access.speechModels.filePath(*m_selected) : QString();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

qint64 KnowMeDownloadStep::modelFileSize() const
{
    return m_selected ? m_access.speechModels.expectedSize(*m_selected) : -1;
}

QString KnowMeDownloadStep::modelFileName() const
{
    const QString path = m_selected ? m_access.speechModels.filePath(*m_selected) : QString();
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

void KnowMeDownloadStep::setShown(bool shown)
{
    // fail calls this again with the unchanged value, because the poll needs both a visible step
    // and a failure, and either can come first.
    m_shown = shown;
    if (m_shown && m_failed && !modelFolder().isEmpty())
        m_placedFilePoll->start();
    else
        m_placedFilePoll->stop();
}

void KnowMeDownloadStep::pickUpPlacedFile()
{
    if (!m_failed || !m_selected || modelFolder().isEmpty()) {
        m_placedFilePoll->stop();
        return;
    }
    // A delay of 0 skips the debounce. schedule also clears m_failed and stops this timer, so the
    // next tick does not start another attempt for the same file.
    if (!m_access.speechModels.needsDownload(*m_selected))
        schedule(*m_selected, 0);
}

void KnowMeDownloadStep::toggleDetail()
{
    m_showDetail = !m_showDetail;
    emit changed();
}

void KnowMeDownloadStep::schedule(const QString &id, int delayMs)
{
    // Raised before anything else, so whatever the old attempt still reports is already out of
    // date, even if its cancellation takes effect later.
    const qint64 g = ++m_generation;
    m_pending.cancel();
    m_flow.setDownloadDone(false);
    m_failed = false;
    m_failureDetail.reset();
    m_failureSummary.clear();
    m_placedFilePoll->stop();
    m_showDetail = false;
    // reset emits changed() at once, which is why the failure fields are cleared before it.
    m_meter.reset();
    m_debouncing = delayMs > 0;
    QPointer<KnowMeDownloadStep> self(this);
    m_pending = startTask(
        [self, id, g, delayMs](CancellationToken token) -> QCoro::Task<> {
            if (self) {
                // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
                auto run = self->runSelection(id, g, delayMs, token);
                co_await run;
            }
        },
        QStringLiteral("onboarding model selection"), {}, this);
    emit changed();
}

void KnowMeDownloadStep::setDebouncing(bool value)
{
    if (m_debouncing == value)
        return;
    m_debouncing = value;
    emit changed();
}

// Each wait is followed by a test of self and isCurrent, since a newer attempt may have started
// meanwhile. id is taken by value because a reference could dangle once the coroutine is
// suspended.
QCoro::Task<> KnowMeDownloadStep::runSelection(QString id, qint64 g, int delayMs, CancellationToken token)
{
    QPointer<KnowMeDownloadStep> self(this);
    // This copy lives in the coroutine's frame and can be used after a wait without going through
    // the step.
    const OnboardingAccess access = m_access;
    // Named tasks throughout: GCC 12 may destroy temporaries of a co_await expression twice.
    if (delayMs > 0) {
        auto debounce = access.dictation.clock().sleep(std::chrono::milliseconds(delayMs), token);
        co_await debounce;
        if (!self || !isCurrent(g, token))
            co_return;
        setDebouncing(false);
    }

    // Number of the switch made here. The later readiness checks and the preparation pass it
    // along, so they refer to this switch and not to a later one of the same model.
    qint64 selection = 0;
    try {
        const CancellationToken untied; // the switch itself is not cut short by a newer attempt
        auto select = access.modelSelection.selectSpeechModel(id, untied);
        selection = co_await select;
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        if (self)
            fail(g, std::current_exception());
        co_return;
    }
    if (!self || !isCurrent(g, token))
        co_return;

    auto readiness = access.modelSelection.isSpeechModelReady(id, selection);
    // A model that is already loaded needs no preparation, and the meter goes straight to full.
    if (co_await readiness) {
        if (self && isCurrent(g, token))
            markReady(g);
        co_return;
    }
    if (!self || !isCurrent(g, token))
        co_return;

    try {
        QPointer<DownloadProgressReceiver> sink(this);
        // g travels with the download and comes back as downloadGeneration in
        // applyDownloadProgress, where reports of older attempts are dropped.
        auto prepare = access.modelSelection.prepareSelectedModelForDownloadStep(id, selection, g, sink);
        co_await prepare;
    } catch (const CancelledError &) {
        // A cancelled preparation is not a failure, so nothing is shown for it.
        co_return;
    } catch (...) {
        if (self)
            fail(g, std::current_exception());
        co_return;
    }
    if (!self || !isCurrent(g, token))
        co_return;

    // Preparation that ends without an error does not prove the model is loaded, so readiness is
    // asked for again.
    auto check = access.modelSelection.isSpeechModelReady(id, selection);
    const bool ready = co_await check;
    if (!self || !isCurrent(g, token))
        co_return;
    if (ready) {
        markReady(g);
    } else if (access.dictation.settings().whisperModel == id
               && access.dictation.modelSelectionGeneration() == selection) {
        // Prepared, yet not loaded, with nothing newer selected: say so instead of leaving the
        // bar creeping for ever.
        fail(g, std::make_exception_ptr(ModelNotReadyError(id)));
    }
}

void KnowMeDownloadStep::markReady(qint64 g)
{
    if (g != m_generation)
        return;
    // finish emits changed() first, so the flow has a fraction of 1 before it is told that the
    // download is done.
    m_meter.finish();
    m_flow.setDownloadDone(true);
    emit changed();
}

void KnowMeDownloadStep::fail(qint64 g, const std::exception_ptr &error)
{
    if (g != m_generation)
        return;
    m_failed = true;
    m_failureDetail = describe(error);
    m_failureSummary = SpeechModelProblem::plainFailure(engineName(m_selected.value_or(QString())), error);
    // Starts the poll for a placed file if the step is visible. m_failed must be set by now, as
    // setShown reads it.
    setShown(m_shown);
    m_debouncing = false;
    // stopCreeping emits nothing itself; the changed() below covers it.
    m_meter.stopCreeping();
    emit changed();
}

void KnowMeDownloadStep::applyDownloadProgress(qint64 downloadGeneration, qint64 completed, qint64 total)
{
    // Once the attempt has failed or the download is done, a late report must not move the bar or
    // start the creep again.
    if (downloadGeneration != m_generation || m_flow.downloadDone() || m_failed)
        return;
    const double now = double(m_access.dictation.clock().now().toMSecsSinceEpoch()) / 1000.0;
    m_meter.update(completed, total, now);
    // Without the test for a positive total, a report with an unknown total of 0 would count as
    // complete.
    if (total > 0 && completed >= total)
        m_meter.beginOptimizing();
}

void KnowMeDownloadStep::saveName()
{
    ProfileStore &profiles = m_access.profiles;
    Profile profile = profiles.profile();
    profile.name = Text::trimmed(m_name);
    profiles.setProfile(profile);
    // Read back after setProfile, so the words reflect the name just stored.
    m_access.dictionary.addWords(profiles.namesAndTerms());
}
