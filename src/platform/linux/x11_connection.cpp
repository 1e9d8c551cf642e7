#include "platform/linux/x11_connection.h"

#include <QtGlobal>

#include <X11/Xlib.h>

namespace {

struct ThreadDisplay {
    Display *display = nullptr;
    bool tried = false;
    ~ThreadDisplay()
    {
        if (display)
            XCloseDisplay(display);
    }
};

} // namespace

Display *threadX11Display()
{
    thread_local ThreadDisplay connection;
    if (!connection.tried) {
        connection.tried = true;
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            connection.display = XOpenDisplay(nullptr);
            // Windows we ask about can vanish between two requests (a closed window still named
            // as the active one): Xlib's default handler would end the program over that.
            static const bool installed = [] {
                XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
                return true;
            }();
            Q_UNUSED(installed);
        }
    }
    return connection.display;
}

bool isX11Session()
{
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    return threadX11Display() != nullptr;
}
