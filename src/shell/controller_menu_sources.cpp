#include "shell/controller_menu_sources.h"

#include "dictation/app_controller.h"
#include "shell/controller_dictation_controls.h"
#include "shell/controller_pending_results.h"

ControllerMenuSources::ControllerMenuSources(AppController &controller)
    : m_controller(controller),
      m_dictation(std::make_unique<ControllerDictationControls>(controller)),
      m_results(std::make_unique<ControllerPendingResults>(controller))
{
}

ControllerMenuSources::~ControllerMenuSources() = default;

TrayMenuSources ControllerMenuSources::sources() const
{
    return {m_controller,
            *m_dictation,
            *m_results,
            m_controller.modelPreparation(),
            m_controller.modelSelection(),
            m_controller.rewriteTargets()};
}

PendingResults &ControllerMenuSources::results() const
{
    return *m_results;
}
