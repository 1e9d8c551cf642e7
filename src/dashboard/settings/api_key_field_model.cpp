/*
 * Keeps the key field's text in step with the keyring while reads and key checks finish at their
 * own pace. A load fills both texts, edits change the draft alone, and a commit hands the draft to
 * the cleanup control and remembers it until the check ends. The end of the check then leads back
 * to a load if the text is still the committed one.
 */
#include "dashboard/settings/api_key_field_model.h"

#include "cleanup/cleanup_control.h"
#include "core/async/task_handle.h"
#include "dashboard/settings/settings_choices.h"
#include "platform/secret_store.h"
#include "settings/api_keys.h"
#include "settings/settings_source.h"

ApiKeyFieldModel::ApiKeyFieldModel(SettingsSource &settings, CleanupControl &cleanup, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_cleanup(cleanup)
{
    // Connected ahead of the changed signal, because slots run in order of connection: when
    // checking ends, the model settles its own state before listeners read it.
    connect(&cleanup, &CleanupControl::cloudCheckingChanged, this, &ApiKeyFieldModel::checkEnded);
    connect(&cleanup, &CleanupControl::cloudStatusMessageChanged, this, &ApiKeyFieldModel::checkEnded);
    connect(&cleanup, &CleanupControl::cloudCheckingChanged, this, &ApiKeyFieldModel::changed);
    connect(&cleanup, &CleanupControl::takeInProgressChanged, this, &ApiKeyFieldModel::changed);
}

Backend ApiKeyFieldModel::displayedBackend() const
{
    const Settings &settings = m_settings.settings();
    return settings.pausedCloudBackend ? *settings.pausedCloudBackend : settings.backend();
}

void ApiKeyFieldModel::setTexts(const QString &loaded, const QString &draft)
{
    // Loaded first: the draft then equals it, which is what "unchanged" means.
    m_loaded = loaded;
    m_draft = draft;
    m_removalPending = false;
}

void ApiKeyFieldModel::load()
{
    // Numbers this load so that a slower, older one can tell it was overtaken: if load 2 starts
    // while load 1 waits, load 1 finds 1 != 2 and drops its result.
    const qint64 generation = ++m_loadGeneration;
    const Backend backend = displayedBackend();
    // Forgets a pending commit, so the end of its check does not start another load.
    m_committed.reset();
    if (!SettingsChoices::isCloudProvider(backend)) {
        m_keyring = Keyring::notNeeded;
        setTexts({}, {});
        emit changed();
        return;
    }
    m_keyring = Keyring::reading;
    emit changed();
    startTask(
        [self = QPointer<ApiKeyFieldModel>(this), backend, generation](CancellationToken) -> QCoro::Task<> {
            Keyring state = Keyring::ready;
            // This read only finds out whether the keyring answers; the key itself comes from the
            // cleanup control below. Without a store the state stays ready and the key is still
            // asked for.
            if (const std::shared_ptr<SecretStore> store = self->m_cleanup.secretStore()) {
                auto probe = store->read(ApiKeys::serviceName(), toRaw(backend));
                const SecretStore::ReadResult result = co_await probe;
                if (!self)
                    co_return;
                if (result.status == SecretStore::Status::unavailable)
                    state = Keyring::unavailable;
                else if (result.status == SecretStore::Status::failed)
                    state = Keyring::refused;
            }
            std::optional<QString> key;
            if (state == Keyring::ready) {
                auto read = self->m_cleanup.readStoredKey(backend);
                key = co_await read;
            }
            // Tested after the last wait, as the model may be gone or a newer load may own the
            // fields.
            if (!self || generation != self->m_loadGeneration)
                co_return;
            self->m_keyring = state;
            self->setTexts(key.value_or(QString()), key.value_or(QString()));
            emit self->changed();
        },
        QStringLiteral("api key load"), {}, this);
}

void ApiKeyFieldModel::setDraft(const QString &text)
{
    if (text == m_draft)
        return;
    m_draft = text;
    m_removalPending = false;
    // Text typed back to the loaded key is no incomplete key, so it is not reported.
    if (m_draft != m_loaded)
        m_cleanup.handleIncompleteCloudKey(displayedBackend());
    emit changed();
}

void ApiKeyFieldModel::focusChanged(bool focused)
{
    if (focused || m_draft == m_loaded)
        return;
    // Clicking elsewhere is too easy to do by accident to delete a saved key: removing it takes
    // Return on the emptied field or the Remove button.
    if (m_draft.trimmed().isEmpty() && !m_loaded.isEmpty()) {
        m_removalPending = true;
        emit changed();
        return;
    }
    commit();
}

void ApiKeyFieldModel::commit()
{
    const Backend backend = displayedBackend();
    if (!SettingsChoices::isCloudProvider(backend))
        return;
    // Leaves the draft uncommitted while a check or a take runs; the user has to commit again.
    if (m_cleanup.cloudChecking() || m_cleanup.takeInProgress())
        return;
    m_removalPending = false;
    m_loaded = m_draft;
    // Set before the hand-over, so that a check ending within the call below already finds it.
    m_committed = m_draft;
    emit changed();
    m_cleanup.saveCloudKey(m_draft, backend);
}

void ApiKeyFieldModel::removeKey()
{
    m_draft.clear();
    commit();
}

bool ApiKeyFieldModel::canCheck() const
{
    return !m_cleanup.cloudChecking() && !m_cleanup.takeInProgress() && !m_draft.trimmed().isEmpty();
}

void ApiKeyFieldModel::checkEnded()
{
    // The signals also arrive when a check starts, so a check still running is not taken for its
    // end.
    if (!m_committed || m_cleanup.cloudChecking())
        return;
    // Compared before the reset below empties the committed text.
    const bool untouched = m_draft == *m_committed;
    m_committed.reset();
    // A rejected key was never stored: show what the keyring really holds, not the draft as if
    // it had been saved. Text typed since the commit is the user's and stays.
    if (untouched)
        load();
}
