/*
 * Gives combo boxes, buttons and drawn widgets their own accessible interfaces through one
 * factory, controlFactory. The setters store a role as a dynamic property on the widget and the
 * factory reads it back when an interface is next asked for, so that property is the one link
 * between the two. A null from the factory leaves the object to Qt's other factories. Both setters
 * install the factory first and drop the widget's cached interface last, since Qt keeps an
 * interface once made and would go on telling the old role.
 */
#include "shell/ui/accessible_controls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

#include <optional>

namespace {

const char *const kRoleProperty = "vanteloAccessibleRole";

// A closed menu: its name is the row it belongs to, its value the entry shown.
class AccessibleMenu : public QAccessibleWidget {
public:
    explicit AccessibleMenu(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // With the accessible name "Language" and the entry "English", the name is "Language"
            // and the value "English". Without an accessible name both are "English", so the box
            // is not left nameless.
            return box()->accessibleName().isEmpty() ? box()->currentText() : box()->accessibleName();
        case QAccessible::Value: return box()->currentText();
        default: return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        // The list view is the single child, so 0 is the one valid index; indexOfChild has to give
        // the same answer the other way round.
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (box()->isEnabled())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (!box()->isEnabled())
            return;
        // Both actions open or close the list alike, judged by whether its view is on screen at
        // this moment.
        if (action == showMenuAction() || action == pressAction()) {
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
};

// A button announced with the role set on it.
class AccessibleRoleButton : public QAccessibleWidget {
public:
    AccessibleRoleButton(QAbstractButton *button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A checkable button offers toggle in place of press, though doAction accepts either name.
        if (button()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (!button()->isEnabled())
            return;
        // Press clicks whatever the state, while toggle spares a checked button whose role is
        // RadioButton or PageTab. A checked button with the role CheckBox is clicked, and so
        // unchecked.
        if (action == pressAction()) {
            button()->click();
        } else if (action == toggleAction()) {
            // A choice of a group is made, never taken back: as a click on a chosen radio button.
            if (!button()->isChecked() || !choosesOne())
                button()->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    bool choosesOne() const { return role() == QAccessible::RadioButton || role() == QAccessible::PageTab; }
};

// A drawn row that emits clicked(): pressed through that signal, selected as its "selected"
// property says.
class AccessibleClickable : public QAccessibleWidget {
public:
    AccessibleClickable(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property("selected");
        // A property set to false still makes the row selectable and tells it as not selected; a
        // widget without the property says nothing of selection.
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        // The return comes even for a disabled widget, so its press is dropped here and not passed
        // to the base class. The signal is invoked by name because the widget's class is not known
        // here.
        if (action == pressAction()) {
            if (widget()->isEnabled())
                QMetaObject::invokeMethod(widget(), "clicked");
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // A combo box needs no role: a non-editable one gets AccessibleMenu once the factory is
    // installed. An editable one is left to Qt, even if a role was set on it.
    if (auto *box = qobject_cast<QComboBox *>(object))
        return box->isEditable() ? nullptr : new AccessibleMenu(box);
    if (auto *button = qobject_cast<QAbstractButton *>(object)) {
        if (const std::optional<QAccessible::Role> role = AccessibleControls::role(button))
            return new AccessibleRoleButton(button, *role);
        return nullptr;
    }
    auto *widget = static_cast<QWidget *>(object);
    if (const std::optional<QAccessible::Role> role = AccessibleControls::role(widget))
        return new AccessibleClickable(widget, *role);
    return nullptr;
}

} // namespace

namespace AccessibleControls {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(controlFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The query makes an interface when the widget has none yet, so one may be made only to be
// deleted; what counts is that none is cached afterwards.
void forgetInterface(QWidget *widget)
{
    // An interface made earlier (a name or state set before announces itself) would be kept for
    // the widget's life: made again from the factory on the next query.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setRole(QAbstractButton *button, QAccessible::Role role)
{
    install();
    button->setProperty(kRoleProperty, int(role));
    forgetInterface(button);
}

void setClickable(QWidget *widget, QAccessible::Role role)
{
    // Checked in debug builds only. AccessibleClickable looks the signal up by name at run time,
    // so a widget without it would offer a press that does nothing.
    Q_ASSERT(widget->metaObject()->indexOfSignal("clicked()") >= 0);
    install();
    widget->setProperty(kRoleProperty, int(role));
    forgetInterface(widget);
}

std::optional<QAccessible::Role> role(const QWidget *widget)
{
    const QVariant value = widget ? widget->property(kRoleProperty) : QVariant();
    // Validity tells a role that was set from none at all, so even a role whose number is 0 is
    // returned. A null widget gives none as well.
    if (!value.isValid())
        return std::nullopt;
    return QAccessible::Role(value.toInt());
}

} // namespace AccessibleControls
