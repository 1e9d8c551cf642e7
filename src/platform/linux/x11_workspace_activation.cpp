#include "platform/linux/x11_workspace_activation.h"

#include "platform/linux/x11_frontmost_application.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

namespace {

std::optional<ActivatedApplication> activatedFrom(const std::optional<DestinationApplication> &app)
{
    if (!app)
        return std::nullopt;
    ActivatedApplication activated;
    activated.appId = app->bundleID;
    if (!app->localizedName.isEmpty())
        activated.name = app->localizedName;
    activated.processId = app->processID;
    return activated;
}

} // namespace

X11WorkspaceActivation::X11WorkspaceActivation(QObject *parent)
    : WorkspaceActivation(parent)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    m_activeAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
    XFlush(m_display);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11WorkspaceActivation::readEvents);
    m_last = frontmostApplication();
}

X11WorkspaceActivation::~X11WorkspaceActivation()
{
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<ActivatedApplication> X11WorkspaceActivation::frontmostApplication() const
{
    return activatedFrom(x11FrontmostApplication());
}

void X11WorkspaceActivation::readEvents()
{
    bool activeChanged = false;
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == m_activeAtom)
            activeChanged = true;
    }
    if (!activeChanged)
        return;
    // Switching between windows of one application is not an activation.
    const auto current = frontmostApplication();
    if (current == m_last)
        return;
    m_last = current;
    emit applicationActivated(current.value_or(ActivatedApplication{}));
}
