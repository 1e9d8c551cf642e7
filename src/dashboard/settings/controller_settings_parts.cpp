#include "dashboard/settings/controller_settings_parts.h"

#include "dictation/app_controller.h"

ControllerCleanupControl::ControllerCleanupControl(AppController &controller, QObject *parent)
    : CleanupControl(parent)
    , m_controller(controller)
{
    connect(&controller, &AppController::cloudCheckingChanged, this, &CleanupControl::cloudCheckingChanged);
    connect(&controller, &AppController::cloudStatusMessageChanged, this, &CleanupControl::cloudStatusMessageChanged);
    connect(&controller, &AppController::isRecordingChanged, this, &CleanupControl::takeInProgressChanged);
    connect(&controller, &AppController::isWorkingChanged, this, &CleanupControl::takeInProgressChanged);
}

void ControllerCleanupControl::checkCloudKey(Backend backend)
{
    m_controller.checkCloudKey(backend);
}

void ControllerCleanupControl::saveCloudKey(const QString &key, Backend backend)
{
    m_controller.saveCloudKey(key, backend);
}

void ControllerCleanupControl::handleIncompleteCloudKey(Backend backend)
{
    m_controller.handleIncompleteCloudKey(backend);
}

QCoro::Task<std::optional<QString>> ControllerCleanupControl::readStoredKey(Backend backend) const
{
    return m_controller.readStoredKey(backend);
}

std::shared_ptr<SecretStore> ControllerCleanupControl::secretStore() const
{
    return m_controller.secretStore();
}

bool ControllerCleanupControl::cloudChecking() const
{
    return m_controller.cloudChecking();
}

std::optional<QString> ControllerCleanupControl::cloudStatusMessage() const
{
    return m_controller.cloudStatusMessage();
}

bool ControllerCleanupControl::takeInProgress() const
{
    return m_controller.isRecording() || m_controller.isWorking();
}

void ControllerCleanupControl::setAppRewriteMode(RewriteMode mode, const QString &appId)
{
    m_controller.setAppRewriteMode(mode, appId);
}

void ControllerPushToTalkListening::hotkeyChanged(Hotkey key)
{
    m_controller.hotkeyChanged(key);
}

bool ControllerPushToTalkListening::isListening() const
{
    return m_controller.isListening();
}

std::optional<QDateTime> ControllerPushToTalkListening::pausedUntil() const
{
    return m_controller.pausedUntil();
}

bool ControllerPushToTalkListening::startListening()
{
    return m_controller.startListening();
}

ControllerSettingsParts::ControllerSettingsParts(AppController &controller, LeaderboardAccess &leaderboard,
                                                 UsageCounters &counters, AnalyticsIdentityStore &identity,
                                                 QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_cleanup(controller)
    , m_listening(controller)
    , m_leaderboard(leaderboard)
    , m_counters(counters)
    , m_identity(identity)
{
}

SettingsPaneParts ControllerSettingsParts::parts()
{
    return {m_controller,
            m_listening,
            m_cleanup,
            m_leaderboard,
            m_controller.modelPreparation(),
            m_controller.modelSelection(),
            m_controller.speechModels(),
            m_counters,
            m_identity,
            m_controller.clock(),
            m_controller.onDeviceRewriteAvailable()};
}
