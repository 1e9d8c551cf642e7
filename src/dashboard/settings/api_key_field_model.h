#pragma once

#include "settings/backend.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class CleanupControl;
class SettingsSource;

// The state behind the AI cleanup card's key field: the text in the field (`draft`) and the key
// as last read from the keyring or last handed to the key check (`loaded`); the field counts as
// changed while the two differ. Also says whether the keyring could be reached, so a locked or
// missing keyring is shown rather than looking like "no key". Main thread only.
class ApiKeyFieldModel : public QObject {
    Q_OBJECT

public:
    enum class Keyring {
        notNeeded, // the provider takes no key
        reading, // a read is under way
        ready, // the keyring answered (with or without a key)
        unavailable, // no Secret Service answered
        refused, // it answered with an error: locked, or access refused
    };
    Q_ENUM(Keyring)

    ApiKeyFieldModel(SettingsSource &settings, CleanupControl &cleanup, QObject *parent = nullptr);

    QString draft() const { return m_draft; }
    QString loaded() const { return m_loaded; }
    Keyring keyring() const { return m_keyring; }
    // An emptied field that left focus: the saved key stays until Return or Remove.
    bool removalPending() const { return m_removalPending; }

    // The provider the card shows and works on: the paused one, else the settings' backend.
    Backend displayedBackend() const;

    // Refills both texts from the keyring for the displayed provider (empty for providers
    // without a key). Whatever was typed and not committed is replaced.
    void load();
    // The field's text was edited.
    void setDraft(const QString &text);
    // The field gained (true) or lost (false) the keyboard focus.
    void focusChanged(bool focused);
    // Return in the field, or "Check & enable": hands the text to the key check.
    void commit();
    // "Remove": deletes the saved key of the displayed provider.
    void removeKey();
    // Whether "Check & enable" may run now.
    bool canCheck() const;

signals:
    void changed();

private:
    void checkEnded();
    void setTexts(const QString &loaded, const QString &draft);

    SettingsSource &m_settings;
    CleanupControl &m_cleanup;
    QString m_draft;
    QString m_loaded;
    Keyring m_keyring = Keyring::notNeeded;
    bool m_removalPending = false;
    qint64 m_loadGeneration = 0;
    // The text last handed to the key check, until its check or removal has ended.
    std::optional<QString> m_committed;
};
