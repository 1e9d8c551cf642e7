#include "core/ui/choice_menu.h"

#include "core/ui/accessible_controls.h"
#include "core/ui/focus_ring.h"
#include "core/ui/palette.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QWheelEvent>

ChoiceMenu::ChoiceMenu(QWidget *parent)
    : QComboBox(parent)
{
    AccessibleControls::install();
    AccessibleControls::forgetInterface(this);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::attach(this, Palette::accentMid(), 6);
    // The closed list keeps the chosen entry selected, so a screen reader that asks the list
    // which entry is chosen finds it, open or closed.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { AccessibleControls::selectShownEntry(this); });
}

void ChoiceMenu::showPopup()
{
    QComboBox::showPopup();
    // The list tells its own focus without an entry ("list with 4 items"); a screen reader then
    // says where the user is only after the first arrow. The entry it opened on is told now.
    QAbstractItemView *list = view();
    const QModelIndex current = list->currentIndex();
    if (QAccessible::isActive() && list->isVisible() && current.isValid()) {
        QAccessibleEvent focus(list, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

void ChoiceMenu::hidePopup()
{
    QComboBox::hidePopup();
    // Closed without a choice (Escape), the list still has the entry the user arrowed to.
    AccessibleControls::selectShownEntry(this);
}

void ChoiceMenu::wheelEvent(QWheelEvent *event)
{
    // Ignored, the event goes on to the parent: the page scrolls instead.
    event->ignore();
}
