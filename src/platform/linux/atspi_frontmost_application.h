#pragma once

#include "dictation/dictation_destination.h"

// The application in front where the display server does not say (Wayland): the process of
// the accessible window that is active, named by its desktop entry. The entry comes from what
// the launcher left in the process's environment (GIO_LAUNCHED_DESKTOP_FILE, FLATPAK_ID,
// SNAP_NAME), else from its program name matched to the installed entries. Absent when the
// accessibility bus is off or no accessible window is active. Safe from any thread.
std::optional<DestinationApplication> atspiFrontmostApplication();

// The same naming for a known process.
DestinationApplication applicationOfProcess(qint32 processID);
