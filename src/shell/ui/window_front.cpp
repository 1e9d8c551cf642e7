#include "shell/ui/window_front.h"

#include "shell/ui/window_placement.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QWidget>

void WindowFront::bringToFront(QWidget *window, const QByteArray &activationToken)
{
    // Qt's Wayland shell takes the token from the environment at the window's activation (at its
    // showing, when hidden) and clears it; it must not linger for a later, unasked activation.
    const bool passToken
        = !activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (passToken)
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    const auto clearToken = qScopeGuard([passToken] {
        if (passToken)
            qunsetenv("XDG_ACTIVATION_TOKEN");
    });
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    WindowPlacement::keepInsideScreenOnceFramed(window);
    window->raise();
    window->activateWindow();
}
