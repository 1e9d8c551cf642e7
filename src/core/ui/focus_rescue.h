#pragma once

class QRect;
class QWidget;

// Keeps the keyboard somewhere after an action takes the focused control away. When the control
// that had the focus is deleted, hidden or disabled (a rebuilt row, a pane replaced, a button that
// gives way to another), and its window is still the active one, the focus goes to the shown
// control nearest to where that one was, inside what its scroll area shows, instead of to nothing
// or to the window's first control; first in the innermost part around the old control that is
// still there (the pane that replaced its pane), then further out. A view that knows better
// (FocusKeeper, a dialog) moves the focus first, and this leaves it there.
namespace FocusRescue {

// Once per application; later calls do nothing.
void install();

// The shown control inside `scope` nearest to `globalRect`, inside what its scroll areas show.
QWidget *nearestControl(QWidget *scope, const QRect &globalRect);

} // namespace FocusRescue
