#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

// The keys Linux users expect of a window: Escape and Ctrl+W close it (a window that only hides
// on close, such as the dashboard or the welcome window, goes to the tray), and Return or Enter
// press its default button unless the keyboard focus is on another button, which Return then
// presses itself, or in a control that uses Return on its own.
namespace WindowKeys {

// `defaultButton` names the button Return presses at the moment of the key (none: Return only
// presses a focused button).
void install(QWidget *window, std::function<QAbstractButton *()> defaultButton = {});

} // namespace WindowKeys
