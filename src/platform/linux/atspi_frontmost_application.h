#pragma once

#include "platform/destination_probes.h"

// The application in front where the display server does not say (Wayland): the process of
// the accessible window that is active, named as on X11 by its application id where the
// compositor reports the active window's (WaylandActiveToplevel), else by its desktop entry
// from what the launcher left in the process's environment (GIO_LAUNCHED_DESKTOP_FILE,
// FLATPAK_ID, SNAP_NAME), else by its program name matched to the installed entries. Absent
// when the accessibility bus is off or no accessible window is active. Safe from any thread.
std::optional<DestinationApplication> atspiFrontmostApplication();

// The same naming for a known process; `appId`: its window's, where known.
DestinationApplication applicationOfProcess(qint32 processID, const QString &appId = {});
