/*
 * Reads another program's accessibility tree over AT-SPI and copies what it needs into Qt values.
 * find and doAction both go through object, which picks the application by process id below
 * desktop 0 and then searches its descendants; nothing is cached, so each call sees the tree as it
 * is at that moment. Accessibles, interfaces and state sets come back as references this code must
 * release, and strings pass through take. activeWindowProcesses walks only applications and their
 * direct children; onlyActive and describe work on lists of its results.
 */
#include "support/desktop/atspi_test_reader.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

// Takes over `text`: the characters are copied before the buffer is freed, so callers must not
// touch the pointer afterwards. Null, as after a failed query, gives a null QString.
QString take(gchar *text)
{
    const QString value = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return value;
}

// The caller must unref the result. Null covers a failed initialisation, no desktop and no
// application with this process id.
AtspiAccessible *application(pid_t pid)
{
    // Runs once per process, so a failure is remembered and not retried. AT-SPI returns 1 when it
    // was initialised already, hence `>= 0` and not `== 0`.
    static const bool ready = atspi_init() >= 0;
    if (!ready)
        return nullptr;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiAccessible *found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        // The matching application keeps its reference, which passes to the caller, and ends the
        // loop; the others are released at once.
        if (pid_t(atspi_accessible_get_process_id(app, nullptr)) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// Depth first; the returned object holds a reference.
AtspiAccessible *search(AtspiAccessible *node, const std::function<bool(AtspiAccessible *)> &match, int depth = 0)
{
    // Bounds the recursion should a tree be extremely deep or lead back into itself. `node` itself
    // is never tested, only what lies below it.
    if (depth > 60)
        return nullptr;
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        // The count was read earlier, so an object that has gone since then can come back null;
        // its siblings are still searched.
        if (!child)
            continue;
        // Tested before descending, so a parent wins over a match inside it. Returning here skips
        // the unref on purpose: the reference goes to the caller.
        if (match(child))
            return child;
        AtspiAccessible *deeper = search(child, match, depth + 1);
        // `deeper` carries a reference of its own, so its ancestor can be released first.
        g_object_unref(child);
        if (deeper)
            return deeper;
    }
    return nullptr;
}

AtspiAccessible *object(pid_t pid, const QString &name, const QString &role)
{
    AtspiAccessible *app = application(pid);
    if (!app)
        return nullptr;
    AtspiAccessible *found = search(app, [&](AtspiAccessible *candidate) {
        // The name is compared first, so the role is only asked for, with another call to the
        // program, when the name fits.
        if (take(atspi_accessible_get_name(candidate, nullptr)) != name)
            return false;
        return role.isEmpty() || take(atspi_accessible_get_role_name(candidate, nullptr)) == role;
    });
    g_object_unref(app);
    return found;
}

} // namespace

namespace AtspiTestReader {

// When the object is missing, the defaults of Found are returned with `present` false. An
// interface the object lacks just leaves its field empty.
Found find(pid_t pid, const QString &name, const QString &role)
{
    Found result;
    AtspiAccessible *found = object(pid, name, role);
    if (!found)
        return result;
    result.present = true;
    result.role = take(atspi_accessible_get_role_name(found, nullptr));
    if (AtspiStateSet *states = atspi_accessible_get_state_set(found)) {
        result.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        g_object_unref(states);
    }
    // Names are kept in index order, so `actions.first()` is the action at index 0 unless the
    // object has none.
    if (AtspiAction *action = atspi_accessible_get_action_iface(found)) {
        const gint count = atspi_action_get_n_actions(action, nullptr);
        for (gint i = 0; i < count; ++i)
            result.actions << take(atspi_action_get_action_name(action, i, nullptr));
        g_object_unref(action);
    }
    if (AtspiText *text = atspi_accessible_get_text_iface(found)) {
        const gint count = atspi_text_get_character_count(text, nullptr);
        result.text = take(atspi_text_get_text(text, 0, count, nullptr));
        g_object_unref(text);
    }
    const gint lists = atspi_accessible_get_child_count(found, nullptr);
    // Looks exactly two levels down, and both loops stop once a name is stored. With one list
    // holding A, B and C, of which B is selected, j = 1 stores "B" and C is never asked.
    for (gint i = 0; i < lists && result.selectedEntry.isEmpty(); ++i) {
        AtspiAccessible *list = atspi_accessible_get_child_at_index(found, i, nullptr);
        if (!list)
            continue;
        const gint entries = atspi_accessible_get_child_count(list, nullptr);
        for (gint j = 0; j < entries && result.selectedEntry.isEmpty(); ++j) {
            AtspiAccessible *entry = atspi_accessible_get_child_at_index(list, j, nullptr);
            if (!entry)
                continue;
            if (AtspiStateSet *states = atspi_accessible_get_state_set(entry)) {
                if (atspi_state_set_contains(states, ATSPI_STATE_SELECTED))
                    result.selectedEntry = take(atspi_accessible_get_name(entry, nullptr));
                g_object_unref(states);
            }
            g_object_unref(entry);
        }
        g_object_unref(list);
    }
    g_object_unref(found);
    return result;
}

bool doAction(pid_t pid, const QString &name, const QString &role, const QString &action)
{
    AtspiAccessible *found = object(pid, name, role);
    if (!found)
        return false;
    bool done = false;
    if (AtspiAction *actions = atspi_accessible_get_action_iface(found)) {
        const gint count = atspi_action_get_n_actions(actions, nullptr);
        // Stops at the first action that has the name and reports success; the result is AT-SPI's
        // own answer, not proof of an effect in the program.
        for (gint i = 0; i < count && !done; ++i) {
            if (take(atspi_action_get_action_name(actions, i, nullptr)) == action)
                done = atspi_action_do_action(actions, i, nullptr);
        }
        g_object_unref(actions);
    }
    g_object_unref(found);
    return done;
}

} // namespace AtspiTestReader

QList<pid_t> AtspiTestReader::activeWindowProcesses()
{
    QList<pid_t> processes;
    static const bool ready = atspi_init() >= 0;
    if (!ready)
        return processes;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return processes;
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (pid_t(atspi_accessible_get_process_id(app, nullptr)) == getpid()) {
            g_object_unref(app);
            continue;
        }
        const gint windows = atspi_accessible_get_child_count(app, nullptr);
        for (gint j = 0; j < windows; ++j) {
            AtspiAccessible *window = atspi_accessible_get_child_at_index(app, j, nullptr);
            if (!window)
                continue;
            AtspiStateSet *states = atspi_accessible_get_state_set(window);
            // Adds one entry per active window, so a process with two of them is listed twice.
            if (states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE))
                processes.append(pid_t(atspi_accessible_get_process_id(app, nullptr)));
            if (states)
                g_object_unref(states);
            g_object_unref(window);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return processes;
}

// Compares whole lists, so for pid 42 the samples [42][42] pass, while [42 42], [42 7] or an empty
// sample fail. The check for no samples is needed because all_of is true for an empty range.
bool AtspiTestReader::onlyActive(const QList<QList<pid_t>> &samples, pid_t pid)
{
    return !samples.isEmpty() && std::all_of(samples.cbegin(), samples.cend(), [pid](const QList<pid_t> &sample) {
        return sample == QList<pid_t>{pid};
    });
}

// Samples {12, 40} and {} become "[12 40][]", so a moment without an active window stays visible.
QString AtspiTestReader::describe(const QList<QList<pid_t>> &samples)
{
    QString seen;
    for (const QList<pid_t> &sample : samples) {
        QStringList pids;
        for (pid_t pid : sample)
            pids << QString::number(pid);
        seen += QLatin1Char('[') + pids.join(' ') + QLatin1Char(']');
    }
    return seen;
}
