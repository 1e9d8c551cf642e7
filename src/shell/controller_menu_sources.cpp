#include "shell/controller_menu_sources.h"

#include "dashboard/controller_dashboard.h"
#include "dashboard/settings/controller_settings_parts.h"
#include "dictation/app_controller.h"

ControllerMenuSources::ControllerMenuSources(AppController &controller)
    : m_controller(controller)
    , m_settingsParts(std::make_unique<ControllerSettingsParts>(controller))
{
}

ControllerMenuSources::~ControllerMenuSources() = default;

TrayMenuSources ControllerMenuSources::sources() const
{
    const SettingsPaneParts parts = m_settingsParts->parts();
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
    return ControllerDashboard::activity(m_controller);
}

SettingsPaneParts ControllerMenuSources::settingsParts() const
{
    return m_settingsParts->parts();
}
