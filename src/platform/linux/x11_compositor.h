#pragma once

// Whether a compositing manager draws the screen, so that the see-through parts of a window
// show what is behind it. On X11 a compositor owns the selection _NET_WM_CM_S<screen>; Wayland
// sessions are always composited.
bool compositorRunning();
