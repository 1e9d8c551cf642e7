/*
 * Updates the frontmost application before the signal, so directly connected receivers read the
 * new value.
 */
#include "fake_workspace_activation.h"

void FakeWorkspaceActivation::activate(const ActivatedApplication &application)
{
    m_front = application.appId || application.processId > 0 ? std::optional(application) : std::nullopt;
    emit applicationActivated(application);
}
