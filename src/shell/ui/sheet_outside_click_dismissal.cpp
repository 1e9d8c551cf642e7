/*
 * Watches through an event filter on the application object, because the presses that matter go to
 * widgets of another window than the sheet's. The first matching press sets a flag and queues the
 * callback; later presses on the parent window are swallowed without a second callback until
 * uninstall() clears the flag.
 */
#include "sheet_outside_click_dismissal.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

SheetOutsideClickDismissal::SheetOutsideClickDismissal(std::function<void()> onOutsideClick, QObject *parent)
    : QObject(parent), m_onOutsideClick(std::move(onOutsideClick))
{
}

SheetOutsideClickDismissal::~SheetOutsideClickDismissal()
{
    uninstall();
}

void SheetOutsideClickDismissal::install(QWidget *view)
{
    m_trackedView = view;
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
}

void SheetOutsideClickDismissal::uninstall()
{
    // qApp is null once the application object is gone, so a late destruction skips the removal.
    if (m_monitoring && qApp)
        qApp->removeEventFilter(this);
    m_monitoring = false;
    m_trackedView = nullptr;
    m_isDismissing = false;
}

bool SheetOutsideClickDismissal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || !m_trackedView || !m_trackedView->window()->isVisible())
        return false;
    QWidget *sheet = m_trackedView->window();
    QWidget *parentWindow = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    // window() climbs from the pressed widget to its top-level window, so a press on a button deep
    // inside the parent counts too.
    if (!parentWindow || target->window() != parentWindow)
        return false;
    if (m_isDismissing)
        return true;
    m_isDismissing = true;
    // Called in a later turn, with whatever closure is current then, so the sheet never closes
    // from inside event dispatch.
    QTimer::singleShot(0, this, [this] {
        if (m_onOutsideClick)
            m_onOutsideClick();
    });
    return true;
}
