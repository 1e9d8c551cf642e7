/*
 * Looks up who owns the default screen's compositing selection, _NET_WM_CM_S0 for screen 0;
 * without an X11 session or display the answer is true.
 */
#include "platform/linux/x11_compositor.h"

#include "platform/linux/x11_connection.h"

#include <X11/Xlib.h>

#include <string>

bool compositorRunning()
{
    if (!isX11Session())
        return true;
    Display *display = threadX11Display();
    if (!display)
        return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}
