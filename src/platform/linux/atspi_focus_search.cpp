#include "platform/linux/atspi_focus_search.h"

#include <QElapsedTimer>
#include <QHash>
#include <QQueue>

namespace AtspiFocusSearch {

namespace {

constexpr uint passwordTextRole = 40; // ATSPI_ROLE_PASSWORD_TEXT

// AT-SPI's names of the roles of text fields by their numbers. GTK 4 answers GetRoleName with
// names of its own ("text box" for a text view), so where the number is one of these, it names
// the role.
QString standardRoleName(std::optional<uint> role, const QString &toolkitName)
{
    static const QHash<uint, QString> names{
        {passwordTextRole, QStringLiteral("password text")},
        {60, QStringLiteral("terminal")},
        {61, QStringLiteral("text")},
        {73, QStringLiteral("paragraph")},
        {79, QStringLiteral("entry")},
        {94, QStringLiteral("document text")},
    };
    return role ? names.value(*role, toolkitName) : toolkitName;
}

} // namespace

States States::of(std::initializer_list<StateBit> set)
{
    States states;
    for (const StateBit bit : set)
        states.bits |= quint64(1) << bit;
    return states;
}

std::optional<AccessibleElement> findFocused(const Tree &tree, const QList<AccessibleElement> &windows, const Limits &limits)
{
    QElapsedTimer clock;
    clock.start();
    int visited = 0;
    for (const AccessibleElement &window : windows) {
        const auto windowStates = tree.states(window);
        if (!windowStates || !windowStates->has(stateActive))
            continue;
        QQueue<AccessibleElement> onScreen;
        QQueue<AccessibleElement> onlyVisible;
        // Whether this toolkit marks what is on the screen: then what is only visible is off it.
        bool marksShowing = false;
        onScreen.enqueue(window);
        while (visited < limits.elements && clock.elapsed() < limits.budget.count()) {
            if (onScreen.isEmpty() && (marksShowing || onlyVisible.isEmpty()))
                break;
            const AccessibleElement element = !onScreen.isEmpty() ? onScreen.dequeue() : onlyVisible.dequeue();
            ++visited;
            const auto states = element == window ? windowStates : tree.states(element);
            if (!states)
                continue;
            if (states->has(stateFocused))
                return element;
            if (element != window && states->has(stateShowing))
                marksShowing = true;
            const bool showing = element == window || states->has(stateShowing);
            if (!showing && !states->has(stateVisible))
                continue;
            const auto children = tree.children(element);
            if (!children)
                continue;
            for (const AccessibleElement &child : *children) {
                if (child.service != window.service)
                    continue;
                if (showing)
                    onScreen.enqueue(child);
                else
                    onlyVisible.enqueue(child);
            }
        }
    }
    return std::nullopt;
}

std::optional<DestinationFocus> describeField(const AccessibleElement &window, const AccessibleElement &field,
                                              const QString &roleName, std::optional<uint> role, const States &states)
{
    if (!states.has(stateFocused))
        return std::nullopt;
    DestinationFocus focus;
    focus.window = window;
    focus.field = field;
    focus.role = standardRoleName(role, roleName);
    // Some toolkits name a password field "text" but give it the password role number.
    if (roleName == QLatin1String("password text") || role == passwordTextRole)
        focus.subrole = DestinationFocus::secureSubrole;
    focus.editable = states.has(stateEditable) && !states.has(stateReadOnly);
    // GTK 4 says `sensitive` where other toolkits also say `enabled`; a field it has disabled
    // says neither.
    focus.enabled = states.has(stateEnabled) || states.has(stateSensitive);
    return focus;
}

} // namespace AtspiFocusSearch
