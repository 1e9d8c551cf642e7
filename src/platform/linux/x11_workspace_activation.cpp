#include "platform/linux/x11_workspace_activation.h"

#include "platform/linux/x11_frontmost_application.h"
#include "platform/linux/x11_window_properties.h"

#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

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

unsigned long activeWindowOn(Display *display)
{
    const auto active
        = X11WindowProperties::firstLong(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active ? static_cast<unsigned long>(*active) : 0;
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
    XSync(m_display, False);
    // Read after the selection is in place: a change from here on is also a notification.
    m_history.setInitial(activeWindowOn(m_display));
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

bool X11WorkspaceActivation::takeChanges()
{
    if (!m_display)
        return false;
    std::vector<unsigned long> times;
    unsigned long window = 0;
    for (;;) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == m_activeAtom)
                times.push_back(event.xproperty.time);
        }
        if (times.empty())
            return false;
        window = activeWindowOn(m_display);
        // A change that came while the value was read may be what was read: then the value
        // belongs to none of the changes taken so far, so take that one in too and read again.
        if (XQLength(m_display) == 0)
            break;
    }
    // Only the newest change is read in time; the window each earlier one named is gone.
    for (std::size_t i = 0; i + 1 < times.size(); ++i)
        m_history.record(times[i], std::nullopt);
    m_history.record(times.back(), window);
    return true;
}

void X11WorkspaceActivation::readEvents()
{
    if (takeChanges())
        announceIfChanged();
}

void X11WorkspaceActivation::announceIfChanged()
{
    // Switching between windows of one application is not an activation.
    const auto current = frontmostApplication();
    if (current == m_last)
        return;
    m_last = current;
    emit applicationActivated(current.value_or(ActivatedApplication{}));
}

std::optional<FrontmostAtTime> X11WorkspaceActivation::frontmostAt(unsigned long serverTime)
{
    if (!m_display)
        return std::nullopt;
    // Every change the server made before now reaches this connection before the answer.
    XSync(m_display, False);
    if (takeChanges()) {
        // Told from the event loop, not from inside the caller's key event.
        QMetaObject::invokeMethod(this, &X11WorkspaceActivation::announceIfChanged, Qt::QueuedConnection);
    }
    const auto answer = m_history.at(serverTime);
    if (!answer)
        return std::nullopt;
    FrontmostAtTime front;
    front.stillInFront = answer->unchangedSince;
    if (answer->window)
        front.application = x11ApplicationOfWindow(*answer->window);
    return front;
}
