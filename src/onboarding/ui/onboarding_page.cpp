/*
 * Supplies a step's defaults: the heading is the title label's text, and the first control comes
 * from one lap of the window's circular focus chain.
 */
#include "onboarding/ui/onboarding_page.h"

#include <QLabel>

QString OnboardingPage::heading() const
{
    return m_heading ? m_heading->text() : QString();
}

QWidget *OnboardingPage::firstControl() const
{
    for (QWidget *widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && widget->isVisible() && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus))
            return widget;
    }
    return nullptr;
}
