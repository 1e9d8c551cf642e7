// Cloud key checks and cleanup recovery. A cloud provider is trusted only after a live probe
// with its key and model succeeded; until then cleanup is paused and raw dictation goes on.
// The key store is another process, so reading and writing keys is awaited; the gate epoch,
// advanced synchronously by every operation, decides which operation's outcome still counts.

#include "dictation/app_controller.h"
#include "dictation/cleanup_failure_policy.h"

#include "core/async/cancelled_error.h"
#include "dictation/app_controller_log.h"
#include "settings/api_keys.h"

#include <QPointer>

namespace {

// Decides which branch a provider takes. The four providers listed are probed with a key before
// they are switched on; none and onDevice give false and are applied without a probe.
bool isCloud(Backend backend)
{
    return backend == Backend::openrouter || backend == Backend::openai || backend == Backend::anthropic
        || backend == Backend::groq;
}


// Turns rewriting off while remembering which provider to return to. The cleared reason marks a
// pause whose check has not ended yet; reportMissingKey and applyValidation fill it in on failure.
// It edits only the copy it is given, so callers still have to pass that to setSettings and
// saveSettings.
void pauseBackend(Settings &settings, Backend backend)
{
    settings.storedBackend = Backend::none;
    settings.onDeviceRewrite = false;
    settings.pausedCloudBackend = backend;
    settings.pausedCloudReason.reset();
}

// Only the typed key is normalized here; the stored one is compared as it was read. With nothing
// stored the answer is false, so any typed key then counts as new.
bool sameKey(const std::optional<QString> &stored, const QString &key)
{
    return stored && *stored == ApiKeys::normalizedKey(key);
}

const QString checkingMessage = QStringLiteral("Checking API key and selected model…");

} // namespace

// A provider paused by pauseBackend counts as off here, because the pause stores none as the
// backend.
bool AppController::cleanupIsOn() const
{
    const Backend backend = m_settings.backend();
    return backend != Backend::none && (backend != Backend::onDevice || m_services.onDeviceRewriteAvailable);
}

void AppController::checkCloudKey(Backend backend)
{
    // Checking the provider in use would first pause it under the running take. Returning before
    // the cancel and the epoch step leaves settings and any earlier check as they were.
    if (isCloud(backend) && m_settings.backend() == backend && takeInProgress()) {
        setCloudStatusMessage(
            QStringLiteral("Finish this dictation, then check the key and model again. AI cleanup stays on."));
        return;
    }
    if (backend == Backend::onDevice && !m_services.onDeviceRewriteAvailable) {
        // No on-device language model exists here.
        setLastError(QStringLiteral("On-device rewrite unavailable. No on-device language model is available on this "
                                    "computer; rewriting remains unchanged."));
        return;
    }
    // Cancelling only marks the token; the old task notices it after its current await, which is
    // why each resume below tests the token.
    if (m_validationTask)
        m_validationTask->cancel();
    // Has to be read before pauseBackend changes the settings. It later lets applyValidation
    // switch the provider back on when the probe fails for a reason that does not call for a
    // pause.
    const bool wasActive = isCloud(backend) && m_settings.backend() == backend;
    // Makes every older operation stale at once. If the gate stood at 4, this check carries 5, and
    // a task still waiting with 4 finds the mismatch on resuming and stops.
    const qint64 epoch = ++m_cloudGate.epoch;

    Settings changed = m_settings;
    // A cloud provider is paused first and comes back only through applyValidation. Any other
    // choice takes effect right here, and drops whatever pause was remembered.
    if (isCloud(backend)) {
        pauseBackend(changed, backend);
    } else {
        changed.setBackend(backend);
        changed.pausedCloudBackend.reset();
        changed.pausedCloudReason.reset();
    }
    // setSettings does not save, so the explicit save must follow. Both happen before the probe
    // starts, so the paused state is what gets saved while its outcome is unknown.
    setSettings(changed);
    saveSettings();
    setRewriteIssue(std::nullopt);
    setCloudChecking(false);
    setLastError(std::nullopt);

    if (!isCloud(backend)) {
        setCloudStatusMessage(std::nullopt);
        if (onRecoveryResolved)
            onRecoveryResolved();
        return;
    }
    m_validationTask = startTask(
        [self = QPointer<AppController>(this), backend, epoch, wasActive](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto read = self->m_services.keyRead(backend);
            const std::optional<QString> stored = co_await read;
            const QString key = stored.value_or(QString());
            // During the await the controller may have been destroyed, the task cancelled or a
            // newer operation started. The pointer is tested first because the epoch is read
            // through it.
            if (!self || token.isCancelled() || self->m_cloudGate.epoch != epoch)
                co_return;
            if (!key.isEmpty()) {
                self->setCloudChecking(true);
                self->setCloudStatusMessage(checkingMessage);
                // The key came from the store, so there is nothing to save on acceptance:
                // saveOnAccept is false. From here validate reports the outcome itself.
                auto validation = self->validate(backend, key, self->m_settings.cleanupModelOverride, epoch, false,
                                                 wasActive, token);
                co_await validation;
                co_return;
            }
            self->reportMissingKey(backend, epoch, RewriteFailure::missingKey,
                                   QStringLiteral("Enter an API key to enable AI cleanup. Raw dictation remains on."));
        },
        QStringLiteral("key check"));
}

// Ends a key operation that has no key to probe. The reason is recorded and an issue raised only
// if the epoch is current and this provider is still the paused one; otherwise the settings pass
// through unchanged and the issue is cleared.
void AppController::reportMissingKey(Backend backend, qint64 epoch, RewriteFailure reason, const QString &message)
{
    std::optional<RewriteRecoveryIssue> issue;
    Settings changed = m_settings;
    if (m_cloudGate.epoch == epoch && changed.backend() == Backend::none && changed.pausedCloudBackend == backend) {
        changed.pausedCloudReason = toRaw(reason);
        issue = RewriteRecoveryIssue::make(backend, reason, true);
    }
    setSettings(changed);
    saveSettings();
    setCloudChecking(false);
    setCloudStatusMessage(message);
    setRewriteIssue(issue);
    if (issue && onRecoveryIssue)
        onRecoveryIssue(*issue);
}

// Takes a key typed by the user: a blank one asks for removal, any other is probed before it is
// stored. The provider is paused in both cases until the outcome is known.
void AppController::saveCloudKey(const QString &key, Backend backend)
{
    if (!isCloud(backend))
        return;
    if (m_settings.backend() == backend && takeInProgress()) {
        setCloudStatusMessage(QStringLiteral("Finish this dictation, then check the key again. Your saved key stays "
                                             "active."));
        return;
    }
    if (m_validationTask)
        m_validationTask->cancel();
    const bool wasInUse = m_settings.backend() == backend;
    const qint64 epoch = ++m_cloudGate.epoch;
    Settings changed = m_settings;
    pauseBackend(changed, backend);
    setSettings(changed);
    saveSettings();
    const bool blank = key.trimmed().isEmpty();
    if (!blank) {
        setCloudChecking(true);
        setCloudStatusMessage(checkingMessage);
    }

    m_validationTask = startTask(
        [self = QPointer<AppController>(this), key, backend, epoch, wasInUse,
         blank](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            if (!blank) {
                auto read = self->m_services.keyRead(backend);
                const std::optional<QString> stored = co_await read;
                if (!self || token.isCancelled() || self->m_cloudGate.epoch != epoch)
                    co_return;
                // A new key is stored only once it has been accepted; until then the old one stays.
                const bool wasActive = wasInUse && sameKey(stored, key);
                const bool saveOnAccept = !sameKey(stored, key);
                auto validation = self->validate(backend, key, self->m_settings.cleanupModelOverride, epoch,
                                                 saveOnAccept, wasActive, token);
                co_await validation;
                co_return;
            }
            // Removal is a write of an empty key, and may fail. The provider stays paused either
            // way; only the reason and the message differ.
            auto removal = self->m_services.keyWrite(QString(), backend);
            const bool removed = co_await removal;
            if (!self || token.isCancelled() || self->m_cloudGate.epoch != epoch)
                co_return;
            self->reportMissingKey(
                backend, epoch, removed ? RewriteFailure::missingKey : RewriteFailure::storageUnavailable,
                removed ? QStringLiteral("API key removed. Enter a new key to enable AI cleanup; raw dictation remains "
                                         "on.")
                        : QStringLiteral("Could not remove the API key. Unlock the keyring and try again; AI cleanup "
                                         "remains off."));
        },
        QStringLiteral("key save"));
}

// Nothing of the controller is touched after the await, so no liveness check follows it.
QCoro::Task<std::optional<QString>> AppController::readStoredKey(Backend backend) const
{
    auto read = m_services.keyRead(backend);
    std::optional<QString> key = co_await read;
    co_return key;
}

// Handles a key that is not yet complete enough to probe. A provider in use keeps running on its
// stored key; any other is paused, with no reason recorded.
void AppController::handleIncompleteCloudKey(Backend backend)
{
    if (!isCloud(backend))
        return;
    if (m_validationTask)
        m_validationTask->cancel();
    if (m_settings.backend() == backend) {
        setCloudStatusMessage(QStringLiteral("Your saved key stays active until the new key is checked."));
        return;
    }
    // False only when this provider is already paused without a reason, so repeated calls save
    // once. A pause that carries a reason is saved again, since pauseBackend clears it.
    const bool needsSave = !(m_settings.backend() == Backend::none && m_settings.pausedCloudBackend == backend
                             && !m_settings.pausedCloudReason);
    ++m_cloudGate.epoch;
    Settings changed = m_settings;
    pauseBackend(changed, backend);
    setSettings(changed);
    if (needsSave)
        saveSettings();
    setCloudChecking(false);
    setCloudStatusMessage(QStringLiteral("Enter the complete API key to check it. Raw dictation remains on."));
    setRewriteIssue(std::nullopt);
}

// Probes the key and model, then settles what happens to the key store before applyValidation
// changes the settings. An empty result means the probe succeeded; exceptions become failures, so
// the outcome is always reported in the same form.
QCoro::Task<> AppController::validate(Backend backend, QString key, QString model, qint64 epoch, bool saveOnAccept,
                                      bool wasActive, CancellationToken token)
{
    QPointer<AppController> self(this);
    std::optional<RewriteFailure> result;
    try {
        auto check = m_services.validateCloudProvider(backend, key, model);
        result = co_await check;
    } catch (const CancelledError &) {
        result = RewriteFailure::cancelled;
    } catch (...) {
        result = RewriteFailure::providerError;
    }
    if (!self || token.isCancelled() || m_cloudGate.epoch != epoch)
        co_return;
    // The probe's outcome matters only while this provider is still the paused one.
    if (m_settings.pausedCloudBackend != backend)
        co_return;

    // Read again after the probe, because the stored key may have changed while it ran.
    auto read = m_services.keyRead(backend);
    const std::optional<QString> stored = co_await read;
    const bool keyMatches = sameKey(stored, key);
    if (!self || token.isCancelled())
        co_return;
    const bool accepted = !result;
    bool keyStored = false;
    bool keyOk = false;
    if (accepted) {
        if (saveOnAccept) {
            // If this write fails, keyStored stays false and applyValidation treats the accepted
            // key as a storage failure.
            auto write = m_services.keyWrite(key, backend);
            keyStored = co_await write;
            if (!self || token.isCancelled())
                co_return;
        } else {
            keyStored = keyMatches;
        }
        keyOk = keyStored;
    } else {
        // After a failed probe the key still counts only if it was the stored one when the check
        // began and still is.
        keyOk = !saveOnAccept && keyMatches;
    }
    applyValidation(backend, epoch, wasActive, accepted, keyStored, keyOk, result);
}

void AppController::applyValidation(Backend backend, qint64 epoch, bool wasActive, bool accepted, bool keyStored,
                                    bool keyOk, std::optional<RewriteFailure> result)
{
    // Raised only around setSettings, which runs synchronously, and lowered straight after it.
    m_preserveActiveTakeDuringCloudTransition = takeInProgress();
    Settings changed = m_settings;
    std::optional<RewriteRecoveryIssue> issue;
    // A failure that could not be applied because cleanup was set up again by another path.
    std::optional<RewriteFailure> unapplied;
    if (m_cloudGate.epoch == epoch) {
        // For an accepted key this reason is used only when storing it failed.
        const RewriteFailure reason
            = accepted ? RewriteFailure::storageUnavailable : result.value_or(RewriteFailure::providerError);
        if (changed.backend() != Backend::none || changed.pausedCloudBackend != backend) {
            if (!(accepted && keyStored))
                unapplied = reason;
        } else if (accepted && keyStored) {
            changed.pausedCloudBackend.reset();
            changed.pausedCloudReason.reset();
            changed.setBackend(backend);
        } else if (keyOk && wasActive && !isPausingFailure(reason)) {
            changed.setBackend(backend);
            changed.pausedCloudBackend.reset();
            changed.pausedCloudReason.reset();
            issue = RewriteRecoveryIssue::make(backend, reason, false);
        } else {
            // The reason is kept in the settings so that applyRecoveryIssue can rebuild the same
            // issue from them later.
            changed.pausedCloudReason = toRaw(reason);
            issue = RewriteRecoveryIssue::make(backend, reason, true);
        }
    }
    setSettings(changed);
    m_preserveActiveTakeDuringCloudTransition = false;
    saveSettings();
    setCloudChecking(false);

    if (!issue) {
        if (unapplied) {
            // The probe failed, but cleanup was set up again meanwhile: say so rather than
            // claiming that the key was accepted.
            const RewriteRecoveryIssue failed{{}, backend, *unapplied, false};
            setCloudStatusMessage(failed.title()
                                  + QStringLiteral(". This check did not change AI cleanup; it can be retried later."));
            return;
        }
        setCloudStatusMessage(QStringLiteral("Key and model accepted — AI cleanup on."));
        setRewriteIssue(std::nullopt);
        if (onRecoveryResolved)
            onRecoveryResolved();
        return;
    }
    setCloudStatusMessage(issue->title()
                          + (issue->paused ? QStringLiteral(". AI cleanup is off; raw dictation still works.")
                                           : QStringLiteral(". The previous key stays on; this check can be retried "
                                                            "later.")));
    setRewriteIssue(issue);
    if (onRecoveryIssue)
        onRecoveryIssue(*issue);
}

// Rebuilds the issue of a paused cloud provider from the settings alone, without a probe. A reason
// that is absent or cannot be parsed is shown as a missing key.
void AppController::applyRecoveryIssue()
{
    if (!m_settings.pausedCloudBackend || !isCloud(*m_settings.pausedCloudBackend))
        return;
    RewriteFailure reason = RewriteFailure::missingKey;
    if (m_settings.pausedCloudReason) {
        if (const auto parsed = fromRaw<RewriteFailure>(*m_settings.pausedCloudReason))
            reason = *parsed;
    }
    const RewriteRecoveryIssue issue = RewriteRecoveryIssue::make(*m_settings.pausedCloudBackend, reason, true);
    setRewriteIssue(issue);
    if (onRecoveryIssue)
        onRecoveryIssue(issue);
}
