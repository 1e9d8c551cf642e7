/*
 * Reads window properties from the X server and asks the window manager to activate windows.
 * managed() supplies the list that find() and ofProcess() filter, reading the properties of each
 * window again on every call. Without a display the queries give an empty list, an empty title, 0
 * or false, so callers cannot tell that from no match.
 */
#include "x11_windows.h"

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_frontmost_application.h"
#include "platform/linux/x11_window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

QList<unsigned long> X11Windows::managed()
{
    Display *display = threadX11Display();
    QList<unsigned long> windows;
    if (!display)
        return windows;
    for (long value : X11WindowProperties::longs(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW))
        windows << static_cast<unsigned long>(value);
    return windows;
}

QString X11Windows::title(unsigned long window)
{
    Display *display = threadX11Display();
    if (!display)
        return {};
    const QString name = X11WindowProperties::text(display, window, "_NET_WM_NAME");
    // Older programs set only WM_NAME, so it serves where the newer property is empty.
    return name.isEmpty() ? X11WindowProperties::text(display, window, "WM_NAME") : name;
}

qint64 X11Windows::processId(unsigned long window)
{
    Display *display = threadX11Display();
    // A window without the property counts as process 0.
    return display ? X11WindowProperties::firstLong(display, window, "_NET_WM_PID", XA_CARDINAL).value_or(0) : 0;
}

bool X11Windows::isViewable(unsigned long window)
{
    Display *display = threadX11Display();
    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped; a mapped window inside an unmapped one
    // does not pass.
    return display && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

QList<unsigned long> X11Windows::find(qint64 pid, const QString &title)
{
    QList<unsigned long> found;
    for (unsigned long window : managed()) {
        // The parameter `title` hides the function of that name, hence the qualified call.
        if (processId(window) == pid && X11Windows::title(window) == title)
            found << window;
    }
    return found;
}

bool X11Windows::isFrontmost(qint64 pid)
{
    const auto app = x11FrontmostApplication();
    return app && app->processID == pid;
}

QList<unsigned long> X11Windows::ofProcess(qint64 pid)
{
    QList<unsigned long> found;
    for (unsigned long window : managed()) {
        if (processId(window) == pid)
            found << window;
    }
    return found;
}

bool X11Windows::activate(unsigned long window)
{
    Display *display = threadX11Display();
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // Format 32 selects the `l` member of the data, which Xlib holds as longs.
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: window managers honour it without a user time
    event.xclient.data.l[1] = CurrentTime;
    // The message goes to the root window, where the window manager has selected these events.
    const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    // Success means the request was sent; the window manager may act later or decline, which
    // isFrontmost() can tell.
    return sent != 0;
}
