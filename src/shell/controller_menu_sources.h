#pragma once

#include "dashboard/settings/settings_pane_parts.h"
#include "shell/tray_menu_sources.h"

#include <memory>

class AppAssembly;
class AppController;
class ControllerDictationControls;
class ControllerSettingsParts;
class DictationActivity;

// What the tray menu, the results window and the Settings pane work with in the program: the
// controller, the objects it owns, and the one set of adapters that show it as they see dictation.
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
    std::unique_ptr<ControllerDictationControls> m_dictation;
    std::unique_ptr<ControllerSettingsParts> m_settingsParts;
};
