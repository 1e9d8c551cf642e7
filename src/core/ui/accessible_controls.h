#pragma once

#include <QAccessible>

#include <optional>

class QAbstractButton;
class QComboBox;
class QWidget;

// What assistive technology is told about our hand-drawn controls. Qt describes a checkable push
// button as a check box and a combo box by its current entry (on Linux it expects a label relation
// instead); these interfaces announce a menu by its own accessible name, with the entry as its value,
// and a button with the role its widget plays on screen.
namespace AccessibleControls {

// Installs the interfaces once for the whole application; the setters below call it. Our own
// windows are told as windows (dialogs when modal) from then on, and a text field's focus is told
// before its caret.
void install();

// `button` is announced as `role` (a radio button of a group, a plain button) with its checked
// state; a checkable button's default action sets it as a click does. A ButtonMenu says it opens
// a menu, and both its "Press" and "ShowMenu" actions open it.
void setRole(QAbstractButton *button, QAccessible::Role role);

// `widget`, drawn as a control and emitting a clicked() signal when clicked, is announced as
// `role` with a "Press" action that emits that signal; a "selected" property is told as its
// selected state.
void setClickable(QWidget *widget, QAccessible::Role role);

// `button` shows or hides a part of its view (a disclosure): it says it can be expanded and
// whether it is, and a change is told as a change of that state. Sets the Button role when the
// button has none.
void setExpanded(QAbstractButton *button, bool expanded);

// `list` holds rows made clickable as list items, maybe inside containers of its own (pages):
// it is announced as a list whose children are those rows, and each row's parent is the list.
void setList(QWidget *list);

// `widget` holds a titled part of its window (a settings section): it is announced as a panel
// named by its accessible name, not as a frame of its own.
void setSection(QWidget *widget);

// `widget` draws one text from several parts (a figure in two sizes): it is announced as one
// label, its accessible name, and its parts are not met on their own.
void setStaticText(QWidget *widget);

// `widget` only decorates (a symbol beside a title, an empty state's glyph): assistive technology
// does not meet it at all.
void setDecorative(QWidget *widget);

// Selects the entry `menu` shows in its closed list (only that one), where a screen reader asks
// which entry is chosen; an open list is left as the user moved it. Menus call it on every change
// and when their list closes; no read calls it, since reading never changes anything.
void selectShownEntry(QComboBox *menu);

// Shows entry `index` in `menu` as the settings have it, without the signals a user's choice
// emits, and selects it in the closed list.
void showEntry(QComboBox *menu, int index);

// Drops the interface already made for `widget`, so that the next query asks the factories again.
void forgetInterface(QWidget *widget);

// The role given with setRole, or none.
std::optional<QAccessible::Role> role(const QWidget *widget);

} // namespace AccessibleControls
