#pragma once

#include "core/async/task_handle.h"
#include "dashboard/settings/settings_pane_parts.h"
#include "dictation/permissions.h"

#include <QWidget>

#include <memory>
#include <optional>

class AiCleanupCard;
class ApiKeyFieldModel;
class DesktopAppearance;
class DictationCard;
class PermissionProbe;
class PermissionsCard;
class PrivacyCard;
class QLabel;
class SettingsTheme;
class TranscriptionCard;
class UpdaterController;

// The platform services the Settings pane reaches besides its parts; tests pass doubles.
struct SettingsPaneServices {
    PermissionProbe *permissionProbe = nullptr; // the live probe when null
    UpdaterController *updater = nullptr; // UpdaterController::shared() when null
    bool pageHeader = true; // false where the host draws the "Settings" header
};

// The dashboard's Settings pane: a page header and the five cards (permissions, dictation,
// transcription, AI cleanup, privacy and updates). Every control writes the settings and saves
// them at once; a save that fails is shown above the cards. While the pane is on screen
// it watches the permissions and refreshes the key field from the keyring each time it is shown.
class SettingsPane : public QWidget {
    Q_OBJECT

public:
    using Services = SettingsPaneServices;

    SettingsPane(const SettingsPaneParts &parts, DesktopAppearance *appearance, Services services = {},
                 QWidget *parent = nullptr);
    ~SettingsPane() override;

    PermissionsCard *permissionsCard() const { return m_permissions; }
    DictationCard *dictationCard() const { return m_dictation; }
    TranscriptionCard *transcriptionCard() const { return m_transcription; }
    AiCleanupCard *aiCleanupCard() const { return m_cleanup; }
    PrivacyCard *privacyCard() const { return m_privacy; }
    ApiKeyFieldModel &apiKeyField() const { return *m_keyField; }
    QLabel *saveFailureBanner() const { return m_saveFailure; }
    const PermissionStatusMap &permissionStatus() const { return m_permissionStatus; }
    bool isWatchingPermissions() const { return m_permissionWatch.has_value(); }

    // What the pane does when it comes on screen and when it leaves it.
    void settingsPaneShown();
    void settingsPaneHidden();
    void permissionsChanged(const PermissionStatusMap &statuses);

signals:
    // "Delete history…": the dashboard asks for confirmation and deletes.
    void deleteHistoryRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showSaveStatus();

    PushToTalkListening &m_listening;
    Clock &m_clock;
    SettingsTheme *m_theme;
    std::unique_ptr<Permissions> m_permissionService;
    ApiKeyFieldModel *m_keyField;
    QLabel *m_saveFailure = nullptr;
    PermissionsCard *m_permissions = nullptr;
    DictationCard *m_dictation = nullptr;
    TranscriptionCard *m_transcription = nullptr;
    AiCleanupCard *m_cleanup = nullptr;
    PrivacyCard *m_privacy = nullptr;
    PermissionStatusMap m_permissionStatus;
    std::optional<TaskHandle> m_permissionWatch;
};
