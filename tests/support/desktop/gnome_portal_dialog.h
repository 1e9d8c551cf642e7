#pragma once

#include <QString>

#include <sys/types.h>

// The "Remote desktop" approval dialog of GNOME's desktop portal, found and answered over AT-SPI
// as a user would answer it. For tests inside scripts/gnome-session.
namespace GnomePortalDialog {

// The process of the portal's GNOME backend, which shows the dialog; 0 when it is not running.
pid_t backendProcess();

// The accessible name of the dialog's button labelled `label` ("Share", "Cancel"), or empty when
// no such button is shown.
QString buttonName(pid_t backend, const QString &label);

// Waits (up to 30 s) for the dialog and answers it: "Share" only becomes clickable once "Allow
// remote interaction" is ticked. False when no dialog came or a control could not be used.
bool answer(bool share);

} // namespace GnomePortalDialog
