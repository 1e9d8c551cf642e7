/*
 * Forwards dictation queries and operations to the controller, keeping no copy of its state, so an
 * answer is the controller's at the moment of the call. Changes travel back through the signal
 * connected in the constructor.
 */
#include "shell/controller_dictation_controls.h"

#include "dictation/app_controller.h"

ControllerDictationControls::ControllerDictationControls(AppController &controller, QObject *parent)
    : DictationControls(parent)
    , m_controller(controller)
{
    // Signal to signal: listeners of the interface hear the change without knowing the controller.
    connect(&m_controller, &AppController::statusIconStateChanged, this, &DictationControls::statusIconStateChanged);
}

StatusIconState ControllerDictationControls::statusIconState() const
{
    return m_controller.statusIconState();
}

bool ControllerDictationControls::onDeviceRewriteAvailable() const
{
    return m_controller.onDeviceRewriteAvailable();
}

void ControllerDictationControls::pause(double seconds)
{
    m_controller.pause(seconds);
}

void ControllerDictationControls::resume()
{
    m_controller.resume();
}

void ControllerDictationControls::applyRecoveryIssue()
{
    m_controller.applyRecoveryIssue();
}
