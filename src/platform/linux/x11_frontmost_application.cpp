/*
 * Goes from the active window to its process and then to a desktop entry, reading window
 * properties over the calling thread's own X connection. Identification falls from the application
 * id the window states, to its WM_CLASS matched against the installed entries, to the bare class
 * name. A window without a positive process id gives no application at all.
 */
#include "platform/linux/x11_frontmost_application.h"

#include "platform/linux/desktop_entry_index.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

unsigned long x11ActiveWindow()
{
    Display *display = threadX11Display();
    if (!display)
        return 0;
    const auto active
        = X11WindowProperties::firstLong(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active ? static_cast<unsigned long>(*active) : 0;
}

std::optional<DestinationApplication> x11ApplicationOfWindow(unsigned long window)
{
    Display *display = threadX11Display();
    if (!display || window == 0)
        return std::nullopt;
    const auto pid = X11WindowProperties::firstLong(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid || *pid <= 0)
        return std::nullopt;

    DestinationApplication app;
    app.processID = qint32(*pid);

    std::optional<DesktopEntryIndex::Entry> entry;
    // The first property that is set decides, even if no installed entry has that id. The id is
    // then kept with an empty name, which also skips the WM_CLASS match below; the name is filled
    // in at the end from the class or the window title.
    for (const char *property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        const QString id = X11WindowProperties::text(display, window, property);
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
        // Xlib allocates both strings for the caller, so they are freed once copied.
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
        app.localizedName
            = !windowClass.isEmpty() ? windowClass : X11WindowProperties::text(display, window, "_NET_WM_NAME");
    return app;
}

std::optional<DestinationApplication> x11FrontmostApplication()
{
    return x11ApplicationOfWindow(x11ActiveWindow());
}
