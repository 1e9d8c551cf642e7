#include "core/ui/focus_rescue.h"

#include "core/ui/focus_keeper.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace {

struct LastFocus {
    QPointer<QWidget> control;
    QPointer<QWidget> window;
    QRect globalRect;
    QList<QPointer<QWidget>> ancestors; // innermost first, up to the window
};

LastFocus &last()
{
    static LastFocus focus;
    return focus;
}

QRect globalRectOf(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Whether the part of `widget` its scroll areas show is not empty.
bool inView(const QWidget *widget)
{
    QRect shown = globalRectOf(widget);
    for (const QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(w->parentWidget()))
            shown = shown.intersected(globalRectOf(w));
    }
    return !shown.isEmpty();
}

// Distance between two rectangles' nearest edges, lines apart counting more than columns.
qint64 distance(const QRect &a, const QRect &b)
{
    const qint64 dx = std::max({0, a.left() - b.right(), b.left() - a.right()});
    const qint64 dy = std::max({0, a.top() - b.bottom(), b.top() - a.bottom()});
    return dx * dx + 4 * dy * dy;
}

// `autoChosen` is where Qt moved the focus by itself (its next control in Tab order, maybe far
// away); none when the focus went to nothing. `old` is the control that had it.
void rescue(const LastFocus &was, QPointer<QWidget> autoChosen, QPointer<QWidget> old, int turnsLeft)
{
    // Later turns first: the view that rebuilt may give the focus back itself.
    if (turnsLeft > 0) {
        QMetaObject::invokeMethod(
            qApp, [=] { rescue(was, autoChosen, old, turnsLeft - 1); }, Qt::QueuedConnection);
        return;
    }
    QWidget *window = was.window;
    if (!window || window != QApplication::activeWindow() || !window->isVisible())
        return;
    // A control still shown and enabled gave up the focus on purpose (clearFocus): not taken away.
    if (!autoChosen && old && old->isVisible() && old->isEnabled())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != autoChosen && focus->isVisible() && focus->isEnabled())
        return;
    // The nearest control inside the innermost part that is still there (the pane that replaced
    // the old one, the card that lost a row), before the rest of the window.
    QWidget *target = nullptr;
    for (const QPointer<QWidget> &part : was.ancestors) {
        if (part && part->isVisible() && (target = FocusRescue::nearestControl(part, was.globalRect)))
            break;
    }
    if (target && target != focus)
        FocusKeeper::giveFocus(target);
}

} // namespace

QWidget *FocusRescue::nearestControl(QWidget *scope, const QRect &globalRect)
{
    QWidget *best = nullptr;
    qint64 bestDistance = 0;
    for (QWidget *control : FocusKeeper::focusable(scope)) {
        if (!inView(control))
            continue;
        const qint64 d = distance(globalRectOf(control), globalRect);
        if (!best || d < bestDistance) {
            best = control;
            bestDistance = d;
        }
    }
    return best;
}

void FocusRescue::install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    FocusKeeper::followFocusReasons();
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *old, QWidget *now) {
        LastFocus &was = last();
        // Taken away: the focused control went (the focus goes to nothing while its window stays
        // active), or was hidden or disabled and Qt moved on within the window. Tab and clicks
        // leave the old control shown and enabled.
        if (was.window && was.window->isVisible()) {
            if (!now)
                rescue(was, nullptr, old, 2);
            else if (old && old == was.control && (!old->isVisible() || !old->isEnabled())
                     && now->window() == was.window.data())
                rescue(was, now, old, 2);
        }
        if (now && !now->isWindow()) {
            was.control = now;
            was.window = now->window();
            was.globalRect = globalRectOf(now);
            was.ancestors.clear();
            for (QWidget *up = now->parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
                was.ancestors << up;
        }
    });
}
