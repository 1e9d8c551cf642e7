#pragma once

#include "platform/destination_probes.h"

// The application of the active window (_NET_ACTIVE_WINDOW, set by the window manager): its
// process (_NET_WM_PID), its desktop-entry id (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE,
// or WM_CLASS matched to the installed desktop entries, else the WM_CLASS class) and its name.
// Absent without an X server, an active window or a process id. Safe from any thread.
std::optional<DestinationApplication> x11FrontmostApplication();

// The same for one top-level window.
std::optional<DestinationApplication> x11ApplicationOfWindow(unsigned long window);

// The active window, or 0.
unsigned long x11ActiveWindow();
