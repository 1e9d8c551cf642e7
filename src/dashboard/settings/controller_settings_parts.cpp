/*
 * Gathers what the Settings pane needs from one controller and from the community objects handed
 * in at construction. It owns none of them and keeps references only, so they must outlive it.
 */
#include "dashboard/settings/controller_settings_parts.h"

#include "cleanup/cloud_key_check.h"
#include "dictation/app_controller.h"

ControllerSettingsParts::ControllerSettingsParts(AppController &controller, LeaderboardAccess &leaderboard,
                                                 UsageCounters &counters, AnalyticsIdentityStore &identity,
                                                 QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_leaderboard(leaderboard)
    , m_counters(counters)
    , m_identity(identity)
{
}

SettingsPaneParts ControllerSettingsParts::parts()
{
    // Filled by position, so the order has to follow the declaration of the parts. The controller
    // appears twice because it fills the first two places.
    return {m_controller,
            m_controller,
            m_controller.cloudKeys(),
            m_leaderboard,
            m_controller.modelPreparation(),
            m_controller.modelSelection(),
            m_controller.speechModels(),
            m_counters,
            m_identity,
            m_controller.clock(),
            m_controller.onDeviceRewriteAvailable()};
}
