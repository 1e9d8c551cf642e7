#include "shell/ui/choice_menu.h"

#include "shell/ui/accessible_controls.h"

#include <QWheelEvent>

ChoiceMenu::ChoiceMenu(QWidget *parent) : QComboBox(parent)
{
    AccessibleControls::install();
    AccessibleControls::forgetInterface(this);
    setFocusPolicy(Qt::StrongFocus);
}

void ChoiceMenu::wheelEvent(QWheelEvent *event)
{
    // Ignored, the event goes on to the parent: the page scrolls instead.
    event->ignore();
}
