#include "x11_windows.h"

#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

// The whole property as bytes, with its item format (8, 16 or 32); empty when absent.
QByteArray property(unsigned long window, const char *name, Atom type, int *format = nullptr)
{
    Display *display = threadX11Display();
    if (!display)
        return {};
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, atom, 0, 65536, False, type, &actualType, &actualFormat, &items,
                           &remaining, &data) != Success || !data)
        return {};
    // Xlib hands 32-bit items as longs.
    const int itemSize = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(items) * itemSize);
    XFree(data);
    if (format)
        *format = actualFormat;
    return bytes;
}

QList<long> longs(unsigned long window, const char *name, Atom type)
{
    int format = 0;
    const QByteArray bytes = property(window, name, type, &format);
    QList<long> values;
    if (format != 32)
        return values;
    for (qsizetype at = 0; at + qsizetype(sizeof(long)) <= bytes.size(); at += sizeof(long)) {
        long value = 0;
        std::memcpy(&value, bytes.constData() + at, sizeof(long));
        values << value;
    }
    return values;
}

} // namespace

QList<unsigned long> X11Windows::managed()
{
    Display *display = threadX11Display();
    QList<unsigned long> windows;
    if (!display)
        return windows;
    for (long value : longs(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW))
        windows << static_cast<unsigned long>(value);
    return windows;
}

QString X11Windows::title(unsigned long window)
{
    Display *display = threadX11Display();
    if (!display)
        return {};
    const QByteArray name = property(window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    return name.isEmpty() ? QString::fromLatin1(property(window, "WM_NAME", XA_STRING)) : QString::fromUtf8(name);
}

qint64 X11Windows::processId(unsigned long window)
{
    const QList<long> pid = longs(window, "_NET_WM_PID", XA_CARDINAL);
    return pid.isEmpty() ? 0 : pid.first();
}

bool X11Windows::isViewable(unsigned long window)
{
    Display *display = threadX11Display();
    XWindowAttributes attributes{};
    return display && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

QList<unsigned long> X11Windows::find(qint64 pid, const QString &title)
{
    QList<unsigned long> found;
    for (unsigned long window : managed()) {
        if (processId(window) == pid && X11Windows::title(window) == title)
            found << window;
    }
    return found;
}
