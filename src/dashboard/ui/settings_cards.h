/*
 * Declares the card widgets that SettingsPane stacks in its column. Most of them work from
 * references to settings and services handed to the constructor, and a private refresh() brings
 * the widgets into line with that state. PermissionsCard differs: it is given its statuses from
 * outside through setStatuses. The accessors hand out pointers to widgets that stay part of the
 * card, so callers may inspect or operate them but must not delete them.
 */
#pragma once

#include "dashboard/ui/settings_rows.h"
#include "dictation/permissions.h"
#include "settings/backend.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Forward declarations are enough for types used here only through pointers, references or an
// untouched QPointer member. QMessageBox is included in full because deletionConfirmation()
// converts its QPointer to a plain pointer inline, which needs the complete type.
class AnalyticsIdentityStore;
class ApiKeyFieldModel;
class CleanupControl;
class LeaderboardAccess;
class ModelPreparationStatus;
class PushToTalkListening;
class SettingsSource;
class SpeechModelSelection;
class SpeechModelSource;
class UsageCounters;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class UpdaterController;

// The five cards of the Settings pane. Each draws its rows from the settings and the state it is
// given, redraws when they change, and writes every change through SettingsWrite.

class DictationCard : public SectionCard {
    Q_OBJECT

public:
    DictationCard(SettingsSource &settings, PushToTalkListening &listening, SettingsTheme &theme,
                  QWidget *parent = nullptr);

    QComboBox *hotkeyPicker() const { return m_hotkey; }
    QComboBox *maxTakeLengthPicker() const { return m_maxTake; }
    // The switch of the row with this label, or null.
    SettingsSwitch *switchFor(const QString &label) const;

private:
    void refresh();
    // The callback receives the new position of the switch, so each row can bring its own way of
    // storing it.
    SettingsSwitch *addSwitch(const QString &label, std::function<void(bool)> set);

    SettingsSource &m_settings;
    PushToTalkListening &m_listening;
    SettingsTheme &m_theme;
    QComboBox *m_hotkey = nullptr;
    QComboBox *m_maxTake = nullptr;
    // Pairs a row's label with its switch. The label is all that switchFor is given, so two rows
    // of this card must not share one.
    QList<QPair<QString, SettingsSwitch *>> m_switches;
};

class TranscriptionCard : public SectionCard {
    Q_OBJECT

public:
    TranscriptionCard(SettingsSource &settings, ModelPreparationStatus &preparation, SpeechModelSelection &selection,
                      const SpeechModelSource &models, SettingsTheme &theme, QWidget *parent = nullptr);

    QComboBox *speechModelPicker() const { return m_model; }
    QComboBox *languagePicker() const { return m_language; }
    QWidget *betaRow() const { return m_betaRow; }
    QWidget *statusRow() const { return m_statusRow; }
    QWidget *detailsRow() const { return m_detailsRow; }
    QLabel *statusText() const { return m_status; }
    QLabel *detailsText() const { return m_details; }
    QAbstractButton *retryButton() const { return m_retry; }

private:
    void refresh();
    void announceOutcome();
    // After a failed download: the plain failure, the file and folder to place it in, and the
    // reason; otherwise the status's own detail.
    QString composeDetails() const;

    SettingsSource &m_settings;
    ModelPreparationStatus &m_preparation;
    SpeechModelSelection &m_selection;
    // Held as const, so the card can query the source but cannot change it; the selection beside
    // it is held without const.
    const SpeechModelSource &m_models;
    SettingsTheme &m_theme;
    QString m_announcedOutcome;
    bool m_sawPreparation = false;
    bool m_announcing = false;
    QComboBox *m_model = nullptr;
    QComboBox *m_language = nullptr;
    QWidget *m_betaRow = nullptr;
    QWidget *m_statusRow = nullptr;
    QWidget *m_detailsRow = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_details = nullptr;
    QAbstractButton *m_retry = nullptr;
};

class AiCleanupCard : public SectionCard {
    Q_OBJECT

public:
    // onDeviceRewriteAvailable is passed by value and has no setter, so the answer given at
    // construction stands for the card's lifetime.
    AiCleanupCard(SettingsSource &settings, CleanupControl &cleanup, ApiKeyFieldModel &keyField,
                  UsageCounters &counters, bool onDeviceRewriteAvailable, SettingsTheme &theme,
                  QWidget *parent = nullptr);

    QComboBox *providerPicker() const { return m_provider; }
    QComboBox *defaultModePicker() const { return m_mode; }
    QToolButton *perAppToggle() const { return m_perAppToggle; }
    QWidget *perAppGroup() const { return m_perAppGroup; }
    QComboBox *perAppPicker(const QString &appId) const;
    QLineEdit *apiKeyField() const { return m_key; }
    QPushButton *checkButton() const { return m_check; }
    QAbstractButton *removeButton() const { return m_remove; }
    QLineEdit *modelField() const { return m_model; }
    QWidget *cloudBlock() const { return m_cloudBlock; }
    QWidget *ollamaRow() const { return m_ollamaRow; }
    QWidget *offRow() const { return m_offRow; }
    // The texts of the captions now shown, top to bottom.
    QStringList visibleCaptions() const;

    // The provider picker's setter.
    void selectProvider(Backend backend);
    // The model field's setter.
    void setModelOverride(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    SettingsSource &m_settings;
    CleanupControl &m_cleanup;
    ApiKeyFieldModel &m_keyField;
    UsageCounters &m_counters;
    SettingsTheme &m_theme;
    QComboBox *m_provider = nullptr;
    QComboBox *m_mode = nullptr;
    QToolButton *m_perAppToggle = nullptr;
    QWidget *m_perAppGroup = nullptr;
    QWidget *m_perAppRows = nullptr;
    // Pairs an app id with the picker of its row; perAppPicker is asked by that same id.
    QList<QPair<QString, QComboBox *>> m_perApp;
    QWidget *m_cloudBlock = nullptr;
    QWidget *m_ollamaRow = nullptr;
    QWidget *m_offRow = nullptr;
    QLineEdit *m_key = nullptr;
    QPushButton *m_check = nullptr;
    QAbstractButton *m_remove = nullptr;
    QLineEdit *m_model = nullptr;
    QLabel *m_busyCaption = nullptr;
    QLabel *m_pausedCaption = nullptr;
    QLabel *m_reasonCaption = nullptr;
    QLabel *m_statusCaption = nullptr;
    QLabel *m_keyringCaption = nullptr;
    QLabel *m_removeCaption = nullptr;
    QList<QLabel *> m_captions;
    // Unlike the pointers above, this has no initial value here, so it has to be given one before
    // its first read.
    Backend m_shownBackend;
};

class PermissionsCard : public SectionCard {
    Q_OBJECT

public:
    PermissionsCard(Permissions &permissions, SettingsTheme &theme, QWidget *parent = nullptr);

    // Redraws the rows from the watch's last report, asking the system for missing entries.
    void setStatuses(const PermissionStatusMap &statuses);
    // "Granted", "Grant…" or "Open Settings": what the row of `permission` offers now.
    QString controlText(Permission permission) const;
    // A row has two buttons, grant and open, so the result belongs to the permission's state at
    // the time of the call and should be asked for again after setStatuses.
    QAbstractButton *actionButton(Permission permission) const;

private:
    // Ties a permission to its badge and to both of its buttons. None of the members has a
    // default, so a row must be filled completely when it is created.
    struct Row {
        Permission permission;
        QWidget *badge;
        QAbstractButton *grant;
        QAbstractButton *open;
    };
    void openSettings(Permission permission);

    Permissions &m_permissions;
    SettingsTheme &m_theme;
    QList<Row> m_rows;
    // Held by value, so it stays usable after the map passed to setStatuses is gone.
    PermissionStatusMap m_statuses;
};

// Privacy, leaderboard and update controls in one card. Settings changes take effect at once,
// while uploads and the remote deletion finish later and report through the status row or the
// deletion caption.
class PrivacyCard : public SectionCard {
    Q_OBJECT

public:
    // The updater may be null: the card then still stores the automatic update choice, but offers
    // no check. The other services are references and have to be present.
    PrivacyCard(SettingsSource &settings, LeaderboardAccess &leaderboard, UsageCounters &counters,
                AnalyticsIdentityStore &identity, UpdaterController *updater, SettingsTheme &theme,
                QWidget *parent = nullptr);

    SettingsSwitch *echoSwitch() const { return m_echo; }
    SettingsSwitch *sharingSwitch() const { return m_sharing; }
    SettingsSwitch *updatesSwitch() const { return m_updates; }
    QLineEdit *nicknameField() const { return m_nickname; }
    QWidget *nicknameRow() const { return m_nicknameRow; }
    QWidget *statusRow() const { return m_statusRow; }
    QWidget *deleteRow() const { return m_deleteRow; }
    QLabel *statusText() const { return m_status; }
    QAbstractButton *checkUpdatesButton() const { return m_checkUpdates; }
    QAbstractButton *deleteHistoryButton() const { return m_deleteHistory; }
    QAbstractButton *versionHistoryButton() const { return m_versionHistory; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *deletionText() const { return m_deletion; }
    QAbstractButton *deleteRemoteButton() const { return m_deleteRemote; }
    // The open "Delete your leaderboard data?" question, if any.
    QMessageBox *deletionConfirmation() const { return m_confirmDeletion; }
    QAbstractButton *tryAgainButton() const { return m_tryAgain; }

    // Acts on the text now in the field, just as Return does. It may be called repeatedly: an
    // unchanged name is not uploaded again unless a sync error is showing.
    void saveLeaderboardName();

signals:
    // Only a request. Nothing has been deleted or confirmed when it is emitted.
    void deleteHistoryRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshLeaderboard();
    void confirmRemoteDeletion();
    // Runs from the "Delete" button of the confirmation and asks nothing itself, so another caller
    // would skip the question. It turns sharing off before it starts the deletion.
    void deleteRemoteData();

    SettingsSource &m_settings;
    LeaderboardAccess &m_leaderboard;
    UsageCounters &m_counters;
    AnalyticsIdentityStore &m_identity;
    // Empties itself when the updater is destroyed, which is why it is tested before each use and
    // not just once in the constructor.
    QPointer<UpdaterController> m_updater;
    SettingsTheme &m_theme;
    SettingsSwitch *m_echo = nullptr;
    SettingsSwitch *m_sharing = nullptr;
    SettingsSwitch *m_updates = nullptr;
    QLineEdit *m_nickname = nullptr;
    // refresh() shows this row only while sharing is on, and the status row only if there is also
    // something to report. The delete row is left visible in both cases.
    QWidget *m_nicknameRow = nullptr;
    QWidget *m_statusRow = nullptr;
    QWidget *m_deleteRow = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_version = nullptr;
    QAbstractButton *m_deleteHistory = nullptr;
    QAbstractButton *m_versionHistory = nullptr;
    QAbstractButton *m_checkUpdates = nullptr;
    QAbstractButton *m_deleteRemote = nullptr;
    QAbstractButton *m_tryAgain = nullptr;
    // Outcome of the last remote deletion, kept apart from m_status so that it can be read while
    // sharing is off and the status row is hidden.
    QLabel *m_deletion = nullptr;
    QPointer<QMessageBox> m_confirmDeletion;
    // Set when a nickname is rejected and cleared when one is accepted. While set, it hides any
    // sync error in the status row.
    std::optional<QString> m_nameError;
};
