#pragma once

#include <QAccessible>

#include <optional>

class QAbstractButton;
class QWidget;

// What assistive technology is told about our hand-drawn controls. Qt describes a checkable push
// button as a check box and a combo box by its current entry (on Linux it expects a label relation
// instead); these interfaces announce a menu by its own accessible name, with the entry as its value,
// and a button with the role its widget plays on screen.
namespace AccessibleControls {

// Installs the interfaces once for the whole application; the setters below call it.
void install();

// `button` is announced as `role` (a radio button of a group, a plain button) with its checked
// state; a checkable button's default action sets it as a click does.
void setRole(QAbstractButton *button, QAccessible::Role role);

// `widget`, drawn as a control and emitting a clicked() signal when clicked, is announced as
// `role` with a "Press" action that emits that signal; a "selected" property is told as its
// selected state.
void setClickable(QWidget *widget, QAccessible::Role role);

// Drops the interface already made for `widget`, so that the next query asks the factories again.
void forgetInterface(QWidget *widget);

// The role given with setRole, or none.
std::optional<QAccessible::Role> role(const QWidget *widget);

} // namespace AccessibleControls
