#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

// The keys Linux users expect of a window: Escape and Ctrl+W close it (a window that only hides
// on close, such as the dashboard or the welcome window, goes to the tray), and Return or Enter
// press its default button unless the keyboard focus is on another button, which Return then
// presses itself, or in a control that uses Return on its own. A control that takes the focus in
// such a window is scrolled into view.
namespace WindowKeys {

// `defaultButton` names the button Return presses at the moment of the key (none: Return only
// presses a focused button).
void install(QWidget *window, std::function<QAbstractButton *()> defaultButton = {});

// Ctrl+W closes `dialog` as its Escape does, for a dialog that keeps its own Return and Escape.
void closeOnCtrlW(QWidget *dialog);

// For a window that closes to the tray: while `trayShown` says there is no tray, Escape and
// Ctrl+W leave it open when no other window of the program is shown, so the program never runs
// on with no window at all.
void keepWhileOnlyWindow(QWidget *window, std::function<bool()> trayShown);

} // namespace WindowKeys
