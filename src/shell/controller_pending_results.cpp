/*
 * Serves the pending results interface from the controller, which holds the lifecycle and carries
 * out copy and dismiss.
 */
#include "shell/controller_pending_results.h"

#include "dictation/app_controller.h"

ControllerPendingResults::ControllerPendingResults(AppController &controller, QObject *parent)
    : PendingResults(parent), m_controller(controller)
{
    // Relays the controller's signal as this object's own, so listeners know when to read
    // lifecycle() again.
    connect(&m_controller, &AppController::lifecycleChanged, this, &PendingResults::lifecycleChanged);
}

const DictationLifecycle &ControllerPendingResults::lifecycle() const
{
    return m_controller.lifecycle();
}

void ControllerPendingResults::copyPendingResult(const QUuid &id)
{
    m_controller.copyPendingResult(id);
}

void ControllerPendingResults::dismissPendingResult(const QUuid &id)
{
    m_controller.dismissPendingResult(id);
}
