#pragma once

#include <QtGlobal>

#include <optional>

// The foreground colour (0xRRGGBB) that the X11 system tray asks its icons to use
// (_NET_SYSTEM_TRAY_COLORS on the tray manager's window), or none when there is no such tray or
// it says nothing. Asked at most every few seconds of the X server; called on the main thread.
std::optional<quint32> x11TrayForeground();
