#include "shell/ui/choice_menu.h"

#include "shell/ui/accessible_controls.h"
#include "shell/ui/focus_ring.h"
#include "shell/ui/palette.h"

#include <QWheelEvent>

ChoiceMenu::ChoiceMenu(QWidget *parent) : QComboBox(parent)
{
    AccessibleControls::install();
    AccessibleControls::forgetInterface(this);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::attach(this, Palette::accentMid(), 6);
    // The closed list keeps the chosen entry selected, so a screen reader that asks the list
    // which entry is chosen finds it, open or closed.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { AccessibleControls::selectShownEntry(this); });
}

void ChoiceMenu::wheelEvent(QWheelEvent *event)
{
    // Ignored, the event goes on to the parent: the page scrolls instead.
    event->ignore();
}
