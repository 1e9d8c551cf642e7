#include "platform/linux/x11_frontmost_application.h"

#include "platform/linux/desktop_entry_index.h"
#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// One property of a window as raw bytes (8-bit formats) or longs (32-bit formats).
QByteArray propertyBytes(Display *display, Window window, const char *name, Atom type, int *format = nullptr)
{
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return {};
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &actualFormat, &items,
                           &after, &data) != Success || !data)
        return {};
    QByteArray bytes;
    if (actualFormat == 8)
        bytes = QByteArray(reinterpret_cast<const char *>(data), int(items));
    else if (actualFormat == 32)
        bytes = QByteArray(reinterpret_cast<const char *>(data), int(items * sizeof(long)));
    XFree(data);
    if (format)
        *format = actualFormat;
    return bytes;
}

std::optional<long> propertyLong(Display *display, Window window, const char *name, Atom type)
{
    int format = 0;
    const QByteArray bytes = propertyBytes(display, window, name, type, &format);
    if (format != 32 || bytes.size() < int(sizeof(long)))
        return std::nullopt;
    return *reinterpret_cast<const long *>(bytes.constData());
}

QString propertyText(Display *display, Window window, const char *name)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QByteArray bytes = propertyBytes(display, window, name, utf8);
    if (bytes.isEmpty())
        bytes = propertyBytes(display, window, name, XA_STRING);
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

unsigned long x11ActiveWindow()
{
    Display *display = threadX11Display();
    if (!display)
        return 0;
    const auto active = propertyLong(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active ? static_cast<unsigned long>(*active) : 0;
}

std::optional<DestinationApplication> x11ApplicationOfWindow(unsigned long window)
{
    Display *display = threadX11Display();
    if (!display || window == 0)
        return std::nullopt;
    const auto pid = propertyLong(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid || *pid <= 0)
        return std::nullopt;

    DestinationApplication app;
    app.processID = qint32(*pid);

    std::optional<DesktopEntryIndex::Entry> entry;
    for (const char *property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        const QString id = propertyText(display, window, property);
        if (!id.isEmpty()) {
            entry = DesktopEntryIndex::shared().byId(id);
            if (!entry)
                entry = DesktopEntryIndex::Entry{id, {}};
            break;
        }
    }

    XClassHint hint{nullptr, nullptr};
    QString instance;
    QString windowClass;
    if (XGetClassHint(display, window, &hint)) {
        instance = QString::fromLocal8Bit(hint.res_name);
        windowClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (!entry)
        entry = DesktopEntryIndex::shared().byWindowClass(instance, windowClass);

    if (entry) {
        app.bundleID = entry->id;
        app.localizedName = entry->name;
    } else if (!windowClass.isEmpty()) {
        app.bundleID = windowClass;
    }
    if (app.localizedName.isEmpty())
        app.localizedName = !windowClass.isEmpty() ? windowClass : propertyText(display, window, "_NET_WM_NAME");
    return app;
}

std::optional<DestinationApplication> x11FrontmostApplication()
{
    return x11ApplicationOfWindow(x11ActiveWindow());
}
