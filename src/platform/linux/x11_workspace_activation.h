#pragma once

#include "platform/destination_probes.h"
#include "platform/linux/x11_active_window_history.h"
#include "platform/workspace_activation.h"

class QSocketNotifier;
using Display = struct _XDisplay;

// The frontmost application of an X11 desktop: the owner of the window manager's
// _NET_ACTIVE_WINDOW, followed through property changes on the root window. The changes are
// kept with their server time stamps, so that a key event read late can still be given the
// application that was in front when it happened.
class X11WorkspaceActivation final : public WorkspaceActivation {
    Q_OBJECT

public:
    explicit X11WorkspaceActivation(QObject *parent = nullptr);
    ~X11WorkspaceActivation() override;

    std::optional<ActivatedApplication> frontmostApplication() const override;

    // The application in front at `serverTime` (an X event's time stamp) and whether it still
    // is; absent when the moment lies before what is kept or no X server is reachable.
    std::optional<FrontmostAtTime> frontmostAt(unsigned long serverTime);

private:
    void readEvents();
    // Takes in every change the server has sent; true when there was one.
    bool takeChanges();
    void announceIfChanged();

    Display *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_activeAtom = 0;
    std::optional<ActivatedApplication> m_last;
    X11ActiveWindowHistory m_history;
};
