#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop's own file chooser, through the portal's FileChooser interface
// (org.freedesktop.portal.FileChooser): drawn by the desktop in its own scheme, with its own
// places and icons.
namespace PortalFileChooser {

struct Filter {
    QString name;
    QStringList patterns; // globs: "*.wav"
};

struct Request {
    QString title;
    QString acceptLabel;
    QList<Filter> filters;
    QString folder; // where it opens; empty: the desktop's choice
    QString parentWindow; // the portal's window identifier ("x11:1e00004"), empty when unknown
};

// Asks for one existing file and waits for the answer with the event loop turning, as a modal
// dialog does. The chosen file's path, an empty string when the user cancelled, or nothing when no
// portal file chooser answered (the caller then shows a dialog of its own).
std::optional<QString> openFile(const QDBusConnection &bus, const Request &request);

// The portal's identifier of a top-level window on X11; empty elsewhere.
QString windowIdentifier(quintptr x11Window, bool onX11);

} // namespace PortalFileChooser
