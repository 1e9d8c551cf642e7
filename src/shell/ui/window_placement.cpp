/*
 * Fits a window and its frame into the available part of its screen, first lowering minimum sizes,
 * then shrinking, then moving. The second function runs this at once and again 150 ms later, if
 * the window is still visible.
 */
#include "shell/ui/window_placement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

void keepInsideScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen || window->isMaximized() || window->isFullScreen())
        return;
    const QRect area = screen->availableGeometry();
    const QRect inner = window->geometry();
    const QRect frame = window->frameGeometry();
    // Margins the frame adds on each side; all are zero while the window has no frame yet.
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                              frame.bottom() - inner.bottom());
    const QSize room = area.size().shrunkBy(decoration);
    if (room.isEmpty())
        return;
    // Minimums go first, because resize() would not take the window below them.
    if (window->minimumWidth() > room.width())
        window->setMinimumWidth(room.width());
    if (window->minimumHeight() > room.height())
        window->setMinimumHeight(room.height());
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    const QSize outer = window->size().grownBy(decoration);
    const QPoint at = window->frameGeometry().topLeft();
    // With an area from x = 0, 1920 wide, and an outer width of 800, x is held within 0 to 1120.
    const QPoint inside(std::clamp(at.x(), area.left(), area.left() + area.width() - outer.width()),
                        std::clamp(at.y(), area.top(), area.top() + area.height() - outer.height()));
    if (inside != at)
        window->move(inside);
}

void keepInsideScreenOnceFramed(QWidget *window)
{
    keepInsideScreen(window);
    // The frame's size is known only after the window manager has decorated the window.
    QTimer::singleShot(150, window, [guard = QPointer<QWidget>(window)] {
        if (guard && guard->isVisible())
            keepInsideScreen(guard);
    });
}

} // namespace WindowPlacement
