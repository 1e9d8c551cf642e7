#pragma once

#include "dashboard/settings/settings_pane_parts.h"
#include "shell/tray_menu_sources.h"

#include <memory>

class AppAssembly;
class AppController;
class ControllerSettingsParts;
class DictationActivity;

// What the tray menu, the results window and the Settings pane work with in the program: the
// controller, as the interfaces it answers itself, and the objects it owns.
class ControllerMenuSources {
public:
    // `assembly` lends the community's parts of the Settings pane; it outlives these.
    ControllerMenuSources(AppController &controller, const AppAssembly &assembly);
    ~ControllerMenuSources();
    ControllerMenuSources(const ControllerMenuSources &) = delete;
    ControllerMenuSources &operator=(const ControllerMenuSources &) = delete;

    TrayMenuSources sources() const;
    DictationActivity &activity() const;
    SettingsPaneParts settingsParts() const;

private:
    AppController &m_controller;
    std::unique_ptr<ControllerSettingsParts> m_settingsParts;
};
