#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Keeps the keyboard focus on the same control, or the nearest one, across a rebuild of a view
// that deletes and makes again the control that had it. Controls are matched by class and object
// name and their place among the controls of that name: the remove button of the row that took
// the place of a removed one, the add field a new entry came from. Without a match the focus goes
// to the nearest control that came before it, so it never goes nowhere.
class FocusKeeper {
public:
    // Notes the focused control when it lies inside `scope` (nothing to keep otherwise).
    explicit FocusKeeper(QWidget *scope);

    // After the rebuild, on a later turn of the event loop once the new controls are shown: gives
    // the focus back when it was inside `scope` and is there no more.
    void restoreLater() const;

    // The controls that take the focus by Tab inside `scope`, in Tab order, shown and enabled.
    static QList<QWidget *> focusable(QWidget *scope);

    // Gives `control` the focus the way the user last moved it: after the keyboard, as Tab does,
    // so its focus ring shows; a text field is given it plainly, so its text is not selected.
    static void giveFocus(QWidget *control);

    // Follows how the user moves the focus, for giveFocus (once per application).
    static void followFocusReasons();

private:
    QWidget *m_scope;
    QStringList m_keys; // the focused control's key last, the controls before it in front
};
