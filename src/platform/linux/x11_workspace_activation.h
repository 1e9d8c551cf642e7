#pragma once

#include "platform/workspace_activation.h"

class QSocketNotifier;
using Display = struct _XDisplay;

// The frontmost application of an X11 desktop: the owner of the window manager's
// _NET_ACTIVE_WINDOW, followed through property changes on the root window.
class X11WorkspaceActivation final : public WorkspaceActivation {
    Q_OBJECT

public:
    explicit X11WorkspaceActivation(QObject *parent = nullptr);
    ~X11WorkspaceActivation() override;

    std::optional<ActivatedApplication> frontmostApplication() const override;

private:
    void readEvents();

    Display *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_activeAtom = 0;
    std::optional<ActivatedApplication> m_last;
};
