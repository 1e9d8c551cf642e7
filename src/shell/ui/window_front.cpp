#include "shell/ui/window_front.h"

#include "shell/ui/window_placement.h"

#include <QWidget>

void WindowFront::bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    WindowPlacement::keepInsideScreenOnceFramed(window);
    window->raise();
    window->activateWindow();
}
