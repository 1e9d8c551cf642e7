/*
 * Swaps in an update handler that discards events; g_depth counts live objects so that nested ones
 * leave the handler alone.
 */
#include "core/ui/quiet_accessibility.h"

namespace {

int g_depth = 0;

void dropUpdate(QAccessibleEvent *) {}

} // namespace

QuietAccessibility::QuietAccessibility()
{
    m_outermost = g_depth++ == 0;
    if (m_outermost)
        m_previous = QAccessible::installUpdateHandler(dropUpdate);
}

QuietAccessibility::~QuietAccessibility()
{
    --g_depth;
    if (m_outermost)
        QAccessible::installUpdateHandler(m_previous);
}
