#pragma once

#include "platform/workspace_activation.h"

// A workspace whose frontmost application the test sets and whose activations it triggers.
class FakeWorkspaceActivation : public WorkspaceActivation {
    Q_OBJECT

public:
    using WorkspaceActivation::WorkspaceActivation;

    std::optional<ActivatedApplication> frontmostApplication() const override { return m_front; }

    void setFrontmost(std::optional<ActivatedApplication> application) { m_front = std::move(application); }

    // How many connections would receive an activation now.
    int activationReceivers() const { return receivers(SIGNAL(applicationActivated(ActivatedApplication))); }

    // Makes the application frontmost and announces it, as the desktop would.
    void activate(const ActivatedApplication &application);

private:
    std::optional<ActivatedApplication> m_front;
};
