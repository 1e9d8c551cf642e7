/*
 * Switches cloud cleanup on only after a live probe, and off again when its set-up fails. An
 * operation cancels the previous task, advances the gate epoch and saves the backend as paused
 * before it starts waiting for the key store. The task then reads the key, `validate` probes it
 * and stores a new one, and `applyValidation` switches the backend back on or records why it stays
 * off. Because dictation goes on during each wait, resumed code must check that the object, its
 * token and the paused backend still stand before it acts. Failures of running takes come in
 * separately and are judged by the gate they started under.
 */
#include "cleanup/cloud_key_check.h"

#include "cleanup/cleanup_failure_policy.h"
#include "cleanup/cloud_key_host.h"
#include "core/async/cancelled_error.h"
#include "settings/api_keys.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// A backend missing from this list is switched on by `checkCloudKey` without a probe, and its keys
// are ignored by `saveCloudKey`.
bool isCloud(Backend backend)
{
    return backend == Backend::openrouter || backend == Backend::openai || backend == Backend::anthropic
        || backend == Backend::groq;
}

// Turns cleanup off but remembers which backend is waiting; later steps compare
// `pausedCloudBackend` to see whether their result still applies. An empty reason means that no
// failure has been recorded yet.
void pauseBackend(Settings &settings, Backend backend)
{
    settings.storedBackend = Backend::none;
    settings.onDeviceRewrite = false;
    settings.pausedCloudBackend = backend;
    settings.pausedCloudReason.reset();
}

// Only the entered key is normalized, the stored one is compared as it is. With nothing stored the
// answer is false, even for an empty key.
bool sameKey(const std::optional<QString> &stored, const QString &key)
{
    return stored && *stored == ApiKeys::normalizedKey(key);
}

const QString checkingMessage = QStringLiteral("Checking API key and selected model…");

} // namespace

CloudKeyCheck::CloudKeyCheck(CloudKeyHost &host, Access access, QObject *parent)
    : CleanupControl(parent)
    , m_host(host)
    , m_access(std::move(access))
{
}

CloudKeyCheck::~CloudKeyCheck()
{
    // A task still waiting holds only a guarded pointer, so it ends at its next check instead of
    // using this object.
    if (m_validationTask)
        m_validationTask->cancel();
}

bool CloudKeyCheck::takeInProgress() const
{
    return m_host.takeInProgress();
}

void CloudKeyCheck::saveSettings()
{
    m_host.settings().save();
}

void CloudKeyCheck::setRewriteIssue(const std::optional<RewriteRecoveryIssue> &value)
{
    m_rewriteIssue = value;
    emit rewriteIssueChanged();
}

void CloudKeyCheck::setCloudStatusMessage(const std::optional<QString> &value)
{
    m_cloudStatusMessage = value;
    emit cloudStatusMessageChanged();
}

void CloudKeyCheck::setCloudChecking(bool value)
{
    m_cloudChecking = value;
    emit cloudCheckingChanged();
}

void CloudKeyCheck::checkCloudKey(Backend backend)
{
    // The check would pause the backend the running take relies on, and a changed provider cancels
    // that take, so it is refused before anything is touched.
    if (isCloud(backend) && m_host.settings().backend() == backend && m_host.takeInProgress()) {
        setCloudStatusMessage(
            QStringLiteral("Finish this dictation, then check the key and model again. AI cleanup stays on."));
        return;
    }
    if (backend == Backend::onDevice && !m_access.onDeviceRewriteAvailable) {
        // No on-device language model exists here.
        m_host.setLastError(
            QStringLiteral("On-device rewrite unavailable. No on-device language model is available on this "
                           "computer; rewriting remains unchanged."));
        return;
    }
    if (m_validationTask)
        m_validationTask->cancel();
    // Must be read before `pauseBackend` changes the settings. It later allows a passing failure
    // to switch the backend back on.
    const bool wasActive = isCloud(backend) && m_host.settings().backend() == backend;
    // Makes results of earlier operations stale: a task started at epoch 4 finds 5 when it resumes
    // and returns without changing anything.
    const qint64 epoch = ++m_cloudGate.epoch;

    Settings changed = m_host.settings();
    if (isCloud(backend)) {
        pauseBackend(changed, backend);
    } else {
        // A backend without a cloud key needs no probe: it is on at once, and a pause left by a
        // cloud backend is forgotten.
        changed.setBackend(backend);
        changed.pausedCloudBackend.reset();
        changed.pausedCloudReason.reset();
    }
    // The pause is applied and saved before the probe, so a program that ends in the middle of a
    // check starts again with cleanup off.
    m_host.setSettings(changed);
    saveSettings();
    setRewriteIssue(std::nullopt);
    setCloudChecking(false);
    m_host.setLastError(std::nullopt);

    if (!isCloud(backend)) {
        setCloudStatusMessage(std::nullopt);
        if (onRecoveryResolved)
            onRecoveryResolved();
        return;
    }
    m_validationTask = startTask(
        [self = QPointer<CloudKeyCheck>(this), backend, epoch, wasActive](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto read = self->m_access.keyRead(backend);
            const std::optional<QString> stored = co_await read;
            const QString key = stored.value_or(QString());
            // The pointer comes first because the epoch is read through it. The object may be gone
            // or a newer operation may have started while the key store answered.
            if (!self || token.isCancelled() || self->m_cloudGate.epoch != epoch)
                co_return;
            // A key that is absent and one that could not be read both arrive here as empty text
            // and are reported as missing. A key that was found is already stored, so `validate`
            // is told not to save it.
            if (!key.isEmpty()) {
                self->setCloudChecking(true);
                self->setCloudStatusMessage(checkingMessage);
                auto validation = self->validate(backend, key, self->m_host.settings().cleanupModelOverride, epoch,
                                                 false, wasActive, token);
                co_await validation;
                co_return;
            }
            self->reportMissingKey(backend, epoch, RewriteFailure::missingKey,
                                   QStringLiteral("Enter an API key to enable AI cleanup. Raw dictation remains on."));
        },
        QStringLiteral("key check"));
}

void CloudKeyCheck::reportMissingKey(Backend backend, qint64 epoch, RewriteFailure reason, const QString &message)
{
    std::optional<RewriteRecoveryIssue> issue;
    Settings changed = m_host.settings();
    // The reason is recorded only while this backend is still the paused one; otherwise it would
    // mark a set-up chosen in the meantime as failed.
    if (m_cloudGate.epoch == epoch && changed.backend() == Backend::none && changed.pausedCloudBackend == backend) {
        changed.pausedCloudReason = toRaw(reason);
        issue = RewriteRecoveryIssue::make(backend, reason, true);
    }
    m_host.setSettings(changed);
    saveSettings();
    setCloudChecking(false);
    setCloudStatusMessage(message);
    setRewriteIssue(issue);
    if (issue && onRecoveryIssue)
        onRecoveryIssue(*issue);
}

// Probes an entered key and stores it only on success; a blank one deletes the stored key instead.
// In both cases the backend is paused first, so no cleanup starts with a key that is about to
// change.
void CloudKeyCheck::saveCloudKey(const QString &key, Backend backend)
{
    if (!isCloud(backend))
        return;
    if (m_host.settings().backend() == backend && m_host.takeInProgress()) {
        setCloudStatusMessage(QStringLiteral("Finish this dictation, then check the key again. Your saved key stays "
                                             "active."));
        return;
    }
    if (m_validationTask)
        m_validationTask->cancel();
    const bool wasInUse = m_host.settings().backend() == backend;
    const qint64 epoch = ++m_cloudGate.epoch;
    Settings changed = m_host.settings();
    pauseBackend(changed, backend);
    m_host.setSettings(changed);
    saveSettings();
    // Spaces alone count as blank, so they lead to removal and not to a probe.
    const bool blank = key.trimmed().isEmpty();
    if (!blank) {
        setCloudChecking(true);
        setCloudStatusMessage(checkingMessage);
    }

    m_validationTask = startTask(
        [self = QPointer<CloudKeyCheck>(this), key, backend, epoch, wasInUse,
         blank](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            if (!blank) {
                auto read = self->m_access.keyRead(backend);
                const std::optional<QString> stored = co_await read;
                if (!self || token.isCancelled() || self->m_cloudGate.epoch != epoch)
                    co_return;
                // A new key is stored only once it has been accepted; until then the old one stays.
                const bool wasActive = wasInUse && sameKey(stored, key);
                // Entering the stored key again acts like `checkCloudKey`: nothing is written, and
                // a passing failure may restore cleanup. With a different key `wasActive` is false
                // and `saveOnAccept` true, so any failure leaves cleanup paused.
                const bool saveOnAccept = !sameKey(stored, key);
                auto validation = self->validate(backend, key, self->m_host.settings().cleanupModelOverride, epoch,
                                                 saveOnAccept, wasActive, token);
                co_await validation;
                co_return;
            }
            // Empty text asks the key store to delete the key. If that fails the old key may still
            // be there, so the reason is storage and not a missing key.
            auto removal = self->m_access.keyWrite(QString(), backend);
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

QCoro::Task<std::optional<QString>> CloudKeyCheck::readStoredKey(Backend backend) const
{
    auto read = m_access.keyRead(backend);
    std::optional<QString> key = co_await read;
    co_return key;
}

void CloudKeyCheck::handleIncompleteCloudKey(Backend backend)
{
    if (!isCloud(backend))
        return;
    if (m_validationTask)
        m_validationTask->cancel();
    // An active backend keeps working with its stored key while a new one is being entered; only
    // the status text changes.
    if (m_host.settings().backend() == backend) {
        setCloudStatusMessage(QStringLiteral("Your saved key stays active until the new key is checked."));
        return;
    }
    const Settings &settings = m_host.settings();
    // Worked out before the settings change. Repeated calls for a backend already paused without a
    // reason then skip the save, though they still advance the epoch to make a running check
    // stale.
    const bool needsSave = !(settings.backend() == Backend::none && settings.pausedCloudBackend == backend
                             && !settings.pausedCloudReason);
    ++m_cloudGate.epoch;
    Settings changed = m_host.settings();
    pauseBackend(changed, backend);
    m_host.setSettings(changed);
    if (needsSave)
        saveSettings();
    setCloudChecking(false);
    setCloudStatusMessage(QStringLiteral("Enter the complete API key to check it. Raw dictation remains on."));
    setRewriteIssue(std::nullopt);
}

// Probes the key with the model, then reads the stored key again, writes the new one if asked, and
// hands the combined result to `applyValidation`. No exception from the probe leaves here: each
// becomes a failure, and an empty `result` means accepted.
QCoro::Task<> CloudKeyCheck::validate(Backend backend, QString key, QString model, qint64 epoch, bool saveOnAccept,
                                      bool wasActive, CancellationToken token)
{
    // This object can be deleted during any wait below, so `self` is tested after each one before
    // a member is used.
    QPointer<CloudKeyCheck> self(this);
    std::optional<RewriteFailure> result;
    try {
        auto check = m_access.validateCloudProvider(backend, key, model);
        result = co_await check;
    } catch (const CancelledError &) {
        result = RewriteFailure::cancelled;
    } catch (...) {
        result = RewriteFailure::providerError;
    }
    if (!self || token.isCancelled() || m_cloudGate.epoch != epoch)
        co_return;
    // If another backend, or none, is waiting by now, this result has nowhere to go; stopping here
    // also keeps the key from being written.
    if (m_host.settings().pausedCloudBackend != backend)
        co_return;

    // Read again because the stored key may have changed during the probe.
    auto read = m_access.keyRead(backend);
    const std::optional<QString> stored = co_await read;
    const bool keyMatches = sameKey(stored, key);
    if (!self || token.isCancelled())
        co_return;
    const bool accepted = !result;
    bool keyStored = false;
    bool keyOk = false;
    if (accepted) {
        if (saveOnAccept) {
            auto write = m_access.keyWrite(key, backend);
            keyStored = co_await write;
            if (!self || token.isCancelled())
                co_return;
        } else {
            // Nothing needs writing, but the probed key must still be the stored one. If it was
            // replaced meanwhile, an accepted probe ends as a storage failure and cleanup stays
            // off.
            keyStored = keyMatches;
        }
        keyOk = keyStored;
    } else {
        // True only when the key that failed the probe is the stored one, so there is a previous
        // set-up to go back to.
        keyOk = !saveOnAccept && keyMatches;
    }
    applyValidation(backend, epoch, wasActive, accepted, keyStored, keyOk, result);
}

void CloudKeyCheck::applyValidation(Backend backend, qint64 epoch, bool wasActive, bool accepted, bool keyStored,
                                    bool keyOk, std::optional<RewriteFailure> result)
{
    // Copied after the last wait, so that changes made during the check, such as a new mode for an
    // application, are not overwritten.
    Settings changed = m_host.settings();
    std::optional<RewriteRecoveryIssue> issue;
    // A failure that could not be applied because cleanup was set up again by another path.
    std::optional<RewriteFailure> unapplied;
    if (m_cloudGate.epoch == epoch) {
        // For an accepted probe this reason matters only if the key is not in the store; a success
        // does not use it.
        const RewriteFailure reason
            = accepted ? RewriteFailure::storageUnavailable : result.value_or(RewriteFailure::providerError);
        // Cleanup was set up differently during the check, so the settings stay as they are and a
        // failure is only mentioned in the status.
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
            changed.pausedCloudReason = toRaw(reason);
            issue = RewriteRecoveryIssue::make(backend, reason, true);
        }
    }
    // Raw dictation goes on during a check, so a take may have started since; it must not be
    // cancelled by the backend coming back on.
    m_host.setSettingsKeepingTake(changed);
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
    // The ending follows `paused`, so the text agrees with whether the branch above switched
    // cleanup back on.
    setCloudStatusMessage(issue->title()
                          + (issue->paused ? QStringLiteral(". AI cleanup is off; raw dictation still works.")
                                           : QStringLiteral(". The previous key stays on; this check can be retried "
                                                            "later.")));
    setRewriteIssue(issue);
    if (onRecoveryIssue)
        onRecoveryIssue(*issue);
}

// Rebuilds the issue from the saved settings, where a pause outlives the object that made it.
void CloudKeyCheck::applyRecoveryIssue()
{
    const Settings &settings = m_host.settings();
    if (!settings.pausedCloudBackend || !isCloud(*settings.pausedCloudBackend))
        return;
    // Stands when no reason was saved, as when a check never finished, or when the saved text is
    // not a known failure.
    RewriteFailure reason = RewriteFailure::missingKey;
    if (settings.pausedCloudReason) {
        if (const auto parsed = fromRaw<RewriteFailure>(*settings.pausedCloudReason))
            reason = *parsed;
    }
    const RewriteRecoveryIssue issue = RewriteRecoveryIssue::make(*settings.pausedCloudBackend, reason, true);
    setRewriteIssue(issue);
    if (onRecoveryIssue)
        onRecoveryIssue(issue);
}

void CloudKeyCheck::setAppRewriteMode(RewriteMode mode, const QString &appId)
{
    if (appId.isEmpty())
        return;
    if (appId == QLatin1String("app.vantelo") || appId == QCoreApplication::organizationDomain())
        return;
    // The epoch is not advanced, since an application's mode has no bearing on the key: a running
    // check still counts.
    Settings changed = m_host.settings();
    changed.appRewriteModes.insert(appId, mode);
    m_host.setSettings(changed);
    saveSettings();
}

void CloudKeyCheck::handleRewriteFailure(RewriteFailure failure, Backend backend, CloudRewriteGate gate, bool current,
                                         bool kept)
{
    // Cleanup that was off or cancelled says nothing about the provider's set-up.
    if (backend == Backend::none || failure == RewriteFailure::off || failure == RewriteFailure::cancelled)
        return;
    const bool local = backend == Backend::ollama || backend == Backend::onDevice;
    std::optional<RewriteRecoveryIssue> issue;

    // A local backend is switched off only if it is unavailable and still the chosen one. No cloud
    // pause is left behind, so `applyRecoveryIssue` will not raise this issue again from the
    // settings.
    if (current && local) {
        if (m_host.settings().backend() != backend || failure != RewriteFailure::unavailable)
            return;
        Settings changed = m_host.settings();
        changed.storedBackend = Backend::none;
        changed.onDeviceRewrite = false;
        m_host.setSettings(changed);
        changed = m_host.settings();
        changed.pausedCloudBackend.reset();
        m_host.setSettings(changed);
        changed = m_host.settings();
        changed.pausedCloudReason.reset();
        m_host.setSettings(changed);
        issue = RewriteRecoveryIssue::make(backend, failure, true);
    } else {
        // A take that is no longer current counts only if its words were kept and a cloud backend
        // failed in a way that pauses.
        if (!current && (local || !isPausingFailure(failure) || !kept))
            return;
        Settings changed = m_host.settings();
        // The failure must belong to the present set-up. If the take started at epoch 7 and a key
        // check has since made it 8, the old failure pauses nothing. A second failure after a
        // pause finds the backend already off and raises no second issue.
        if (m_cloudGate == gate && changed.backend() == backend) {
            if (isPausingFailure(failure)) {
                changed.storedBackend = Backend::none;
                changed.onDeviceRewrite = false;
                changed.pausedCloudBackend = backend;
                changed.pausedCloudReason = toRaw(failure);
                issue = RewriteRecoveryIssue::make(backend, failure, true);
            } else {
                issue = RewriteRecoveryIssue::make(backend, failure, false);
            }
        }
        // The take that failed is still the current one and goes as any change makes it go; a
        // newer take may be recording or running, and the pause must not cancel it.
        if (current)
            m_host.setSettings(changed);
        else
            m_host.setSettingsKeepingTake(changed);
    }

    if (!issue || !issue->paused)
        return; // a passing failure shows only in the result notice
    // Reached only after a backend was switched off, so the pause is saved before anyone is told
    // of it.
    saveSettings();
    setRewriteIssue(issue);
    if (onRecoveryIssue)
        onRecoveryIssue(*issue);
}
