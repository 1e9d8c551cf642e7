/*
 * Answers accessibility queries for marked menu actions, so that a checkable entry's state reaches
 * the screen reader. tellCheckedState registers a factory once, marks the action with a dynamic
 * property and drops an interface of another kind made earlier. A later query can then reach
 * entryFactory, which serves only marked actions that sit in a menu. The interface copies neither
 * text nor state: it reads the action and its menu at each call, while toggles are sent as events
 * when the menu is on screen.
 */
#include "core/ui/accessible_menu_entry.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStyle>

namespace {

const char *const kCheckedStateProperty = "vanteloTellsCheckedState";

// The menu that shows `action`: the one it was added to.
QMenu *menuOf(const QAction *action)
{
    // An action can be attached to toolbars and other widgets too, so those are passed over. With
    // several menus the first one found supplies geometry, focus and visibility.
    for (QObject *associated : action->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(associated))
            return menu;
    }
    return nullptr;
}

// A menu entry as the toolkit tells it (name, place, focus, press), with the states it leaves out.
class CheckableMenuEntry : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit CheckableMenuEntry(QAction *action)
        : m_action(action)
    {
    }

    bool isValid() const override { return m_action && menu(); }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return menu() ? menu()->windowHandle() : nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::MenuItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!m_action)
            return {};
        if (t == QAccessible::Name) {
            QString name = m_action->text();
            // The mnemonic's marker is not part of the name ("&&" stands for one "&").
            name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
            // The pairs are parked as \x01 by now, so just single markers are removed: "&Cut &&
            // Paste" becomes "Cut \x01 Paste" here and "Cut & Paste" after the next step.
            name.remove(QLatin1Char('&'));
            name.replace(QLatin1Char('\x01'), QLatin1Char('&'));
            // Qt's AT-SPI bridge drops the checkable state, so a screen reader says "checked" when
            // the entry is and nothing when it is not: the name says the other half.
            if (m_action->isCheckable() && !m_action->isChecked())
                name += QStringLiteral(", not checked");
            return name;
        }
        if (t == QAccessible::Accelerator && !m_action->shortcut().isEmpty())
            return m_action->shortcut().toString(QKeySequence::NativeText);
        return {};
    }

    QRect rect() const override
    {
        QMenu *shown = menu();
        if (!shown || !m_action)
            return {};
        // The geometry is in the menu's coordinates; the corner is mapped to the screen and the
        // size stays as it is.
        const QRect local = shown->actionGeometry(m_action);
        return QRect(shown->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        QMenu *shown = menu();
        if (!m_action || !shown)
            return s;
        s.invisible = !shown->isVisible() || !m_action->isVisible();
        s.focusable = true;
        // An action never holds keyboard focus itself, so the menu's active entry stands for it.
        s.focused = shown->activeAction() == m_action;
        s.hotTracked = shown->style()->styleHint(QStyle::SH_Menu_MouseTracking) != 0;
        s.disabled = !m_action->isEnabled();
        s.checkable = m_action->isCheckable();
        s.checked = m_action->isChecked();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters with two base classes: the void pointer must point at the action
        // interface's part of the object, not at its start.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString &name) override
    {
        // Both names do the same thing: trigger() also flips a checkable action, so no separate
        // toggle is needed.
        if (m_action && m_action->isEnabled() && (name == pressAction() || name == toggleAction()))
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QMenu *menu() const { return m_action ? menuOf(m_action) : nullptr; }

    // Turns null when the action is deleted, so an interface that outlives it reports itself
    // invalid and gives empty answers.
    QPointer<QAction> m_action;
};

QAccessibleInterface *entryFactory(const QString &, QObject *object)
{
    auto *action = qobject_cast<QAction *>(object);
    if (!action || !action->property(kCheckedStateProperty).toBool() || !menuOf(action))
        return nullptr;
    return new CheckableMenuEntry(action);
}

} // namespace

namespace AccessibleMenuEntry {

void tellCheckedState(QAction *action)
{
    static const bool installed = [] {
        QAccessible::installFactory(entryFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The mark must be set before the query below, because entryFactory turns down an action
    // without it.
    action->setProperty(kCheckedStateProperty, true);
    // An interface the toolkit made before the mark would be kept for the entry's life.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(action);
        made && !dynamic_cast<CheckableMenuEntry *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QObject::connect(action, &QAction::toggled, action, [action] {
        QMenu *shown = menuOf(action);
        if (!shown || !shown->isVisible())
            return;
        QAccessible::State changed;
        // The event names which states changed, not their new values, so this is true after
        // unchecking as well; the new value is read from state().
        changed.checked = true;
        QAccessibleStateChangeEvent event(action, changed);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace AccessibleMenuEntry
