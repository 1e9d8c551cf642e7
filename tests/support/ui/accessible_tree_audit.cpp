#include "support/ui/accessible_tree_audit.h"

#include "support/controller_harness.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

namespace {

struct Control {
    QAccessibleInterface *iface = nullptr;
    QWidget *widget = nullptr;
    QString key; // role, name and the count of earlier controls with both
};

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

bool isEditor(QWidget *widget)
{
    if (auto *text = qobject_cast<QPlainTextEdit *>(widget))
        return !text->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(widget))
        return !text->isReadOnly();
    // Scroll bars go unnamed in every toolkit: screen readers skip them.
    return qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
           || (qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget));
}

QStringList actions(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *action = iface->actionInterface();
    QStringList names = action ? action->actionNames() : QStringList();
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return names;
}

bool drawnClickable(QWidget *widget)
{
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor
           && !widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

bool isControl(QAccessibleInterface *iface, QWidget *widget)
{
    return qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget) || isEditor(widget)
           || !actions(iface).isEmpty() || drawnClickable(widget);
}

void collect(QAccessibleInterface *iface, QList<Control> &found, QHash<QString, int> &seen)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child || child->state().invisible)
            continue;
        auto *widget = qobject_cast<QWidget *>(child->object());
        if (!widget || !widget->isVisible() || widget->isWindow())
            continue;
        if (isControl(child, widget)) {
            const QString base = roleName(child->role()) + QLatin1Char(' ') + child->text(QAccessible::Name);
            found.append({child, widget, base + QStringLiteral(" #") + QString::number(seen[base]++)});
        }
        // A menu's child is its closed list; an editor's children are its scroll bars.
        if (!qobject_cast<QComboBox *>(widget) && !isEditor(widget))
            collect(child, found, seen);
    }
}

QList<Control> controls(QWidget *root)
{
    QList<Control> found;
    QHash<QString, int> seen;
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(root))
        collect(iface, found, seen);
    return found;
}

QString describe(const Control &control)
{
    const QString name = control.widget->objectName();
    return control.key + QStringLiteral(" (") + QString::fromLatin1(control.widget->metaObject()->className())
           + (name.isEmpty() ? QString() : QStringLiteral(" ") + name) + QStringLiteral(")");
}

bool inExclusiveGroup(QAbstractButton *button)
{
    return (button->group() && button->group()->exclusive()) || button->autoExclusive();
}

QStringList faultsOf(const Control &control)
{
    QStringList faults;
    auto fault = [&](const QString &what) { faults << describe(control) + QStringLiteral(": ") + what; };
    QAccessibleInterface *iface = control.iface;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name).trimmed();
    const QStringList offered = actions(iface);
    if (name.isEmpty())
        fault(QStringLiteral("no name"));

    if (auto *box = qobject_cast<QComboBox *>(control.widget)) {
        if (role != QAccessible::ComboBox)
            fault(QStringLiteral("a menu announced as ") + roleName(role));
        if (box->accessibleName().isEmpty())
            fault(QStringLiteral("a menu without the name of its row"));
        else if (name != box->accessibleName())
            fault(QStringLiteral("a menu announced as \"%1\" instead of \"%2\"").arg(name, box->accessibleName()));
        if (!offered.contains(QAccessibleActionInterface::showMenuAction()) && box->isEnabled())
            fault(QStringLiteral("a menu that cannot be opened"));
    } else if (auto *button = qobject_cast<QAbstractButton *>(control.widget)) {
        const QAccessible::State state = iface->state();
        if (button->isCheckable()) {
            if (!state.checkable)
                fault(QStringLiteral("checkable, but not said to be"));
            if (bool(state.checked) != button->isChecked())
                fault(QStringLiteral("checked state not told"));
            if (inExclusiveGroup(button) && role != QAccessible::RadioButton && role != QAccessible::PageTab)
                fault(QStringLiteral("one choice of a group announced as ") + roleName(role));
            if (button->isEnabled() && !offered.contains(QAccessibleActionInterface::toggleAction())
                && !offered.contains(QAccessibleActionInterface::pressAction()))
                fault(QStringLiteral("checkable, but offers no action"));
        } else {
            static const QList<QAccessible::Role> buttonRoles{QAccessible::Button, QAccessible::ButtonMenu,
                                                              QAccessible::ButtonDropDown, QAccessible::Link};
            if (!buttonRoles.contains(role))
                fault(QStringLiteral("a button announced as ") + roleName(role));
            if (button->isEnabled() && !offered.contains(QAccessibleActionInterface::pressAction())
                && !offered.contains(QAccessibleActionInterface::showMenuAction()))
                fault(QStringLiteral("a button that cannot be pressed"));
        }
    } else if (!isEditor(control.widget) && offered.isEmpty()) {
        fault(QStringLiteral("drawn as clickable, but offers no action (role %1)").arg(roleName(role)));
    }
    return faults;
}

bool isChoice(const Control &control)
{
    const QAccessible::Role role = control.iface->role();
    return role == QAccessible::RadioButton || role == QAccessible::PageTab;
}

std::optional<Control> find(QWidget *root, const QString &key)
{
    for (const Control &control : controls(root)) {
        if (control.key == key)
            return control;
    }
    return std::nullopt;
}

// The caller's state and which controls are checked.
QString snapshot(QWidget *root, const std::function<QString()> &state)
{
    QStringList checked;
    for (const Control &control : controls(root)) {
        auto *button = qobject_cast<QAbstractButton *>(control.widget);
        if (button && button->isCheckable() && button->isChecked())
            checked << control.key;
    }
    return state() + QStringLiteral("\nchecked: ") + checked.join(QStringLiteral(", "));
}

bool act(QWidget *root, const QString &key, bool byAction)
{
    const std::optional<Control> control = find(root, key);
    if (!control)
        return false;
    if (byAction) {
        const QStringList offered = actions(control->iface);
        if (offered.isEmpty())
            return false;
        control->iface->actionInterface()->doAction(offered.first());
    } else {
        static_cast<QAbstractButton *>(control->widget)->click();
    }
    ControllerHarness::settle();
    return true;
}

} // namespace

namespace AccessibleTreeAudit {

QStringList namesAndRoles(QWidget *root)
{
    QStringList faults;
    for (const Control &control : controls(root))
        faults << faultsOf(control);
    return faults;
}

QStringList actionsMatchClicks(QWidget *root, const std::function<QString()> &state)
{
    QStringList faults;
    QStringList keys;
    const QPointer<QWidget> kept(root);
    for (const Control &control : controls(root)) {
        auto *button = qobject_cast<QAbstractButton *>(control.widget);
        if (button && button->isCheckable() && button->isEnabled())
            keys << control.key;
    }
    for (const QString &key : std::as_const(keys)) {
        if (!kept)
            return faults << QStringLiteral("the audited view went away: audit one that stays");
        const std::optional<Control> control = find(root, key);
        if (!control)
            continue; // gone with an earlier change
        auto *button = static_cast<QAbstractButton *>(control->widget);
        // A choice among several is made, never taken back: it is left by choosing the one that
        // was chosen before, and a chosen one is not tried.
        QString chosen;
        if (isChoice(*control)) {
            if (button->isChecked())
                continue;
            for (const Control &other : controls(root)) {
                auto *sibling = qobject_cast<QAbstractButton *>(other.widget);
                if (sibling && sibling != button && isChoice(other) && sibling->isChecked()
                    && sibling->parentWidget() == button->parentWidget())
                    chosen = other.key;
            }
            if (chosen.isEmpty())
                continue;
        }
        auto undo = [&] { return chosen.isEmpty() ? act(root, key, false) : act(root, chosen, false); };
        const QString before = snapshot(root, state);
        if (!act(root, key, true)) {
            faults << key + QStringLiteral(": its default action could not be done");
            continue;
        }
        const QString byAction = snapshot(root, state);
        if (!chosen.isEmpty()) {
            act(root, chosen, false);
        } else if (!act(root, key, true)) {
            faults << key + QStringLiteral(": gone after its own action");
            continue;
        }
        if (const QString back = snapshot(root, state); back != before)
            faults << key + QStringLiteral(": undone, it does not come back to where it started.\n  before: ") + before
                          + QStringLiteral("\n  after:  ") + back;
        act(root, key, false);
        const QString byClick = snapshot(root, state);
        undo();
        if (byAction != byClick)
            faults << key + QStringLiteral(": its action and a click differ.\n  action: ") + byAction
                          + QStringLiteral("\n  click:  ") + byClick;
        if (byClick == before)
            faults << key + QStringLiteral(": a click changes nothing that is seen");
    }
    return faults;
}

} // namespace AccessibleTreeAudit
