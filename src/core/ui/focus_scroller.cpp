#include "core/ui/focus_scroller.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>

namespace {

// Room left around the control, so its focus ring shows too.
constexpr int margin = 12;

void bringIntoView(QWidget *control)
{
    if (!control || !control->isVisible())
        return;
    // Innermost area first: an outer one then scrolls to where the inner one left the control.
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w->parentWidget());
        if (area && area->viewport() == w && area->widget() && area->widget()->isAncestorOf(control))
            area->ensureWidgetVisible(control, margin, margin);
        if (w->isWindow())
            break;
    }
}

} // namespace

void FocusScroller::install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // Queued: the view that gave the focus may still be laying out the control.
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        if (now)
            QMetaObject::invokeMethod(
                qApp, [control = QPointer<QWidget>(now)] { bringIntoView(control); }, Qt::QueuedConnection);
    });
}
