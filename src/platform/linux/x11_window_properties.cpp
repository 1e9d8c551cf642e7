/*
 * The reads all go through bytes(), which copies the property out of Xlib's buffer and frees it;
 * longs() cuts that copy into values, firstLong() takes the first and text() decodes it. A failed
 * read comes out empty, just like an empty property.
 */
#include "platform/linux/x11_window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

QByteArray X11WindowProperties::bytes(Display *display, unsigned long window, const char *name, unsigned long type,
                                      int *format)
{
    // True creates no atom: a name nobody has interned cannot be a property of any window.
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return {};
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, so at most 4096 * 4 = 16384 bytes arrive and a longer
    // property is cut there.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &actualFormat, &items, &after,
                           &data)
            != Success
        || !data)
        return {};
    QByteArray bytes;
    if (actualFormat == 8)
        bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(items));
    else if (actualFormat == 32)
        bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(items * sizeof(long)));
    XFree(data);
    if (format)
        *format = actualFormat;
    return bytes;
}

QList<long> X11WindowProperties::longs(Display *display, unsigned long window, const char *name, unsigned long type)
{
    // Stays 0 when bytes() returns early, so the check below covers failed reads too.
    int format = 0;
    const QByteArray raw = bytes(display, window, name, type, &format);
    QList<long> values;
    if (format != 32)
        return values;
    for (qsizetype at = 0; at + qsizetype(sizeof(long)) <= raw.size(); at += qsizetype(sizeof(long))) {
        long value = 0;
        std::memcpy(&value, raw.constData() + at, sizeof(long));
        values << value;
    }
    return values;
}

std::optional<long> X11WindowProperties::firstLong(Display *display, unsigned long window, const char *name,
                                                   unsigned long type)
{
    const QList<long> values = longs(display, window, name, type);
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

QString X11WindowProperties::text(Display *display, unsigned long window, const char *name)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QByteArray raw = bytes(display, window, name, utf8);
    if (raw.isEmpty())
        raw = bytes(display, window, name, XA_STRING);
    return QString::fromUtf8(raw).trimmed();
}
