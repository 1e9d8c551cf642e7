#pragma once

#include <QString>

using Display = struct _XDisplay;

// This thread's own connection to the X server ($DISPLAY), opened on first use and closed
// when the thread ends; null when there is no X server. Xlib connections are not shared
// between threads, so each thread that asks X something gets its own.
Display *threadX11Display();

// Whether the desktop session is an X11 one (an X server is reachable and no Wayland
// compositor runs the session).
bool isX11Session();
