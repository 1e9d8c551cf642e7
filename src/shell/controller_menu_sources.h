#pragma once

#include "shell/tray_menu_sources.h"

#include <memory>

class AppController;
class ControllerDictationControls;
class ControllerPendingResults;

// The tray menu's and the results window's sources in the program: the controller, the objects
// it owns, and the adapters that show it as they see dictation and its results.
class ControllerMenuSources {
public:
    explicit ControllerMenuSources(AppController &controller);
    ~ControllerMenuSources();
    ControllerMenuSources(const ControllerMenuSources &) = delete;
    ControllerMenuSources &operator=(const ControllerMenuSources &) = delete;

    TrayMenuSources sources() const;
    PendingResults &results() const;

private:
    AppController &m_controller;
    std::unique_ptr<ControllerDictationControls> m_dictation;
    std::unique_ptr<ControllerPendingResults> m_results;
};
