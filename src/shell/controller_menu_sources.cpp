/*
 * Gathers what the menu and the Settings pane need around one controller. The settings parts are
 * built once in the constructor and then shared: sources() and settingsParts() both draw on them.
 */
#include "shell/controller_menu_sources.h"

#include "dashboard/settings/controller_settings_parts.h"
#include "dictation/app_controller.h"
#include "shell/app_assembly.h"

ControllerMenuSources::ControllerMenuSources(AppController &controller, const AppAssembly &assembly)
    : m_controller(controller)
    , m_settingsParts(std::make_unique<ControllerSettingsParts>(controller, assembly.leaderboardAccess(),
                                                                assembly.usageCounters(), assembly.analyticsIdentity()))
{
}

// Defined here, where ControllerSettingsParts is a complete type, because the unique_ptr needs
// that to delete it.
ControllerMenuSources::~ControllerMenuSources() = default;

TrayMenuSources ControllerMenuSources::sources() const
{
    const SettingsPaneParts parts = m_settingsParts->parts();
    // Filled by position, so the order here must follow TrayMenuSources.
    return {m_controller,
            activity(),
            parts.listening,
            parts.cleanup,
            m_controller.modelPreparation(),
            m_controller.modelSelection(),
            m_controller.rewriteTargets()};
}

DictationActivity &ControllerMenuSources::activity() const
{
    return m_controller.activity();
}

SettingsPaneParts ControllerMenuSources::settingsParts() const
{
    return m_settingsParts->parts();
}
