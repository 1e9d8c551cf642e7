#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

using Display = struct _XDisplay;

// Reading one property of an X11 window. Absent or empty when the window or the property does
// not exist, or it has another type.
namespace X11WindowProperties {
// Raw bytes (8-bit formats) or longs as Xlib hands them (32-bit formats); `format` tells which.
QByteArray bytes(Display *display, unsigned long window, const char *name, unsigned long type, int *format = nullptr);
QList<long> longs(Display *display, unsigned long window, const char *name, unsigned long type);
std::optional<long> firstLong(Display *display, unsigned long window, const char *name, unsigned long type);
// UTF8_STRING, else STRING; trimmed.
QString text(Display *display, unsigned long window, const char *name);
} // namespace X11WindowProperties
