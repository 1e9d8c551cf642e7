#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// What assistive technology meets in a window, checked through the same interfaces Qt's AT-SPI
// bridge reads. Each function returns one line per fault (empty when the window passes), so a
// test can show them all at once: QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n'))).
namespace AccessibleTreeAudit {

// Every visible control under `root` has a name, and a role and state that match what it does:
// a checkable button says it is checkable and whether it is checked; one of an exclusive group is
// a radio button or a page tab; a menu is a combo box named by its row (its accessible name), not
// by its current entry, with that entry as its value and text and selected in its closed list; a
// push button offers "Press"; nothing drawn as clickable offers no action. Across everything shown
// (labels too): no name carries a decorative symbol ("\u25BE", "\u2713", "\u26A0"), and every
// progress indicator is a progress bar with a value.
QStringList namesAndRoles(QWidget *root);

// Where the keyboard focus is, when it is not on a shown, enabled control of `window` that its
// scroll areas show: empty when it is. `after` names the action for the message.
QString focusFault(QWidget *window, const QString &after);

// Every visible checkable control under `root` does through its default action what a click does:
// from the same starting point, the action and a click leave the same `state()` (the caller's
// view of what matters, such as the settings file) and the same checked controls. Views may
// rebuild on a change, so controls are found again by role and name before each step; each is
// left as it was found.
QStringList actionsMatchClicks(QWidget *root, const std::function<QString()> &state);

} // namespace AccessibleTreeAudit
