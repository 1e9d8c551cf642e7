#include "dashboard/settings/controller_settings_parts.h"

#include "cleanup/cloud_key_check.h"
#include "dictation/app_controller.h"

ControllerSettingsParts::ControllerSettingsParts(AppController &controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_leaderboard(controller)
{
}

SettingsPaneParts ControllerSettingsParts::parts()
{
    return {m_controller,
            m_controller,
            m_controller.cloudKeys(),
            m_leaderboard,
            m_controller.modelPreparation(),
            m_controller.modelSelection(),
            m_controller.speechModels(),
            m_controller.usageCounters(),
            m_controller.analyticsIdentity(),
            m_controller.clock(),
            m_controller.onDeviceRewriteAvailable()};
}
