#pragma once

#include <QRect>

#include <optional>

// Where a window of this process really is on the screen, in X11 pixels, asked of the X server.
// Qt places a window that another program embedded (a tray icon inside a tray host's socket)
// relative to that socket; the server knows the true position. Absent without an X server or
// for a window it does not know.
std::optional<QRect> x11WindowFrameOnScreen(unsigned long window);
