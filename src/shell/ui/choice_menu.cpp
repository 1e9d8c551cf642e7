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
}

void ChoiceMenu::wheelEvent(QWheelEvent *event)
{
    // Ignored, the event goes on to the parent: the page scrolls instead.
    event->ignore();
}
