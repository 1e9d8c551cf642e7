#pragma once

#include <QList>
#include <QString>

// What the window manager lists: the managed top-level windows (_NET_CLIENT_LIST), their
// titles (_NET_WM_NAME) and processes (_NET_WM_PID). Override-redirect windows (menus, the
// pill) are not managed, so they are not listed.
namespace X11Windows {
QList<unsigned long> managed();
QString title(unsigned long window);
qint64 processId(unsigned long window);
// Whether the window is mapped and visible on the screen.
bool isViewable(unsigned long window);
// Managed windows of this process with this title.
QList<unsigned long> find(qint64 pid, const QString &title);
// Whether the application in front (the active window's) is this process.
bool isFrontmost(qint64 pid);
// The managed windows of this process.
QList<unsigned long> ofProcess(qint64 pid);
// Asks the window manager to bring the window to the front with the focus, as a pager or task
// bar does (from any thread).
bool activate(unsigned long window);
} // namespace X11Windows
