#pragma once

class QAction;

// Qt describes a menu entry with a check mark as a plain menu item that is checked or not, never
// as one that can be checked: a screen reader then says "checked" when it is and nothing when it
// is not, so an unchecked entry sounds like a command. An entry marked here is told as checkable
// with its checked state, its name says "not checked" while it is not (for the screen readers that
// never learn it is checkable), and a change of its state is told while its menu is open.
namespace AccessibleMenuEntry {

// `action` (checkable, in one QMenu) is told with its checkable and checked states.
void tellCheckedState(QAction *action);

} // namespace AccessibleMenuEntry
