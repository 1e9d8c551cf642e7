#include "platform/linux/x11_tray_colors.h"

#include "platform/linux/x11_connection.h"

#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace {

int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

std::optional<quint32> readTrayForeground()
{
    Display *display = isX11Session() ? threadX11Display() : nullptr;
    if (!display)
        return std::nullopt;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const Window tray = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False));
    if (tray == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const Atom colors = XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False);
    // The tray may go away between the two requests: Xlib's default handler would end the
    // program over the BadWindow, so errors are ignored for this one read.
    XSync(display, False);
    const auto previous = XSetErrorHandler(ignoreError);
    const int status = XGetWindowProperty(display, tray, colors, 0, 12, False, XA_CARDINAL, &type, &format, &count,
                                          &remaining, &data);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (status != Success || !data)
        return std::nullopt;
    std::optional<quint32> result;
    if (type == XA_CARDINAL && format == 32 && count >= 3) {
        // Xlib hands 32-bit properties over as longs; the first three are the foreground's
        // red, green and blue in 16 bits each.
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        const auto channel = [&](int i) { return quint32((values[i] >> 8) & 0xff); };
        result = channel(0) << 16 | channel(1) << 8 | channel(2);
    }
    XFree(data);
    return result;
}

} // namespace

std::optional<quint32> x11TrayForeground()
{
    static QElapsedTimer age;
    static std::optional<quint32> cached;
    if (!age.isValid() || age.elapsed() > 3000) {
        cached = readTrayForeground();
        age.restart();
    }
    return cached;
}
