/*
 * Joins two server requests, one for the size and one for the position; if either fails there is
 * no rectangle.
 */
#include "platform/linux/x11_window_frame.h"

#include "platform/linux/x11_connection.h"

#include <X11/Xlib.h>

std::optional<QRect> x11WindowFrameOnScreen(unsigned long window)
{
    Display *display = threadX11Display();
    if (!display || window == 0)
        return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    // A window's own x and y count from its parent, so its corner (0, 0) is translated to the
    // root.
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
        return std::nullopt;
    return QRect(x, y, attributes.width, attributes.height);
}
