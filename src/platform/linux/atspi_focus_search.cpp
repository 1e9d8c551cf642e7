#include "platform/linux/atspi_focus_search.h"

#include <QElapsedTimer>
#include <QHash>
#include <QQueue>
#include <QScopeGuard>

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

namespace {

// One search of an application's tree, within one budget of elements and time.
class Walk {
public:
    Walk(const Tree &tree, const Limits &limits)
        : m_tree(tree)
        , m_limits(limits)
    {
        m_clock.start();
    }

    // The first element below `root`, breadth first, that says it has the focus and is on the
    // screen (showing) or, where the toolkit marks nothing as showing, visible. `marksShowing`
    // carries over what was learnt of the toolkit: once some element says it is showing, what
    // is only visible is off the screen and not entered.
    std::optional<AccessibleElement> focusedBelow(const AccessibleElement &root, bool &marksShowing)
    {
        QQueue<AccessibleElement> onScreen;
        QQueue<AccessibleElement> onlyVisible;
        enqueueChildren(root, root, true, onScreen, onlyVisible);
        while (true) {
            if (onScreen.isEmpty() && (marksShowing || onlyVisible.isEmpty()))
                break;
            if (m_visited >= m_limits.elements || m_clock.elapsed() >= m_limits.budget.count()) {
                m_limitReached = true;
                break;
            }
            const AccessibleElement element = !onScreen.isEmpty() ? onScreen.dequeue() : onlyVisible.dequeue();
            ++m_visited;
            const auto states = m_tree.states(element);
            if (!states)
                continue;
            const bool showing = states->has(stateShowing);
            if (showing)
                marksShowing = true;
            // Toolkits leave the focused state on parts that are not on the screen (the tabs of
            // a hidden tab bar): those never hold the keyboard's focus.
            if (!showing && !states->has(stateVisible))
                continue;
            if (states->has(stateFocused))
                return element;
            enqueueChildren(root, element, showing, onScreen, onlyVisible);
        }
        return std::nullopt;
    }

    int visited() const { return m_visited; }
    bool limitReached() const { return m_limitReached; }

private:
    void enqueueChildren(const AccessibleElement &root, const AccessibleElement &element, bool showing,
                         QQueue<AccessibleElement> &onScreen, QQueue<AccessibleElement> &onlyVisible)
    {
        const auto children = m_tree.children(element);
        if (!children)
            return;
        for (const AccessibleElement &child : *children) {
            if (child.service != root.service)
                continue;
            if (showing)
                onScreen.enqueue(child);
            else
                onlyVisible.enqueue(child);
        }
    }

    const Tree &m_tree;
    const Limits &m_limits;
    QElapsedTimer m_clock;
    int m_visited = 0;
    bool m_limitReached = false;
};

} // namespace

std::optional<AccessibleElement> findFocused(const Tree &tree, const QList<AccessibleElement> &windows,
                                             const Limits &limits, SearchReport *report)
{
    Walk walk(tree, limits);
    SearchReport ignored;
    SearchReport &told = report ? *report : ignored;
    const auto tell = [&] {
        told.visited = walk.visited();
        told.limitReached = walk.limitReached();
    };
    const auto finish = qScopeGuard(tell);
    for (const AccessibleElement &window : windows) {
        ++told.windows;
        const auto windowStates = tree.states(window);
        if (!windowStates || !windowStates->has(stateActive))
            continue;
        ++told.activeWindows;
        // Whether this toolkit marks what is on the screen: then what is only visible is off it.
        bool marksShowing = false;
        std::optional<AccessibleElement> focused = walk.focusedBelow(window, marksShowing);
        if (!focused && windowStates->has(stateFocused))
            focused = window;
        if (!focused)
            continue;
        // A widget whose focus goes to another inside it (Qt's focus proxy: the view around an
        // editor's text, the pane around a terminal) says it is focused as well; the field is
        // the innermost of them. Focus events name that one, a search must find it too.
        while (const auto inner = walk.focusedBelow(*focused, marksShowing))
            focused = inner;
        return focused;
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
