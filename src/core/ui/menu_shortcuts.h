#pragma once

class QMenu;
class QWidget;

namespace MenuShortcuts {

// The shortcuts `menu` shows beside its entries work in `window` too, while it is active: a menu
// that is only popped up from a button (the dashboard's "Vantelo menu" where there is no tray)
// takes no keys until it is open. Each key triggers the menu's entry that shows it at the time
// of the key (the menu may be rebuilt in between), when that entry is enabled.
void install(QWidget *window, QMenu *menu);

} // namespace MenuShortcuts
