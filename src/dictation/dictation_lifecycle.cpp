/*
 * Keeps the results of takes in a list searched by id. A completed entry stays in the list until
 * it is dismissed, which is how a late keep for the same take is recognised and ignored.
 */
#include "dictation/dictation_lifecycle.h"

std::optional<DictationLifecycle::Pending> DictationLifecycle::markCompleted(const QUuid &id)
{
    for (Pending &entry : pending) {
        if (entry.id != id)
            continue;
        if (entry.completed)
            return std::nullopt;
        entry.completed = true;
        return entry;
    }
    return std::nullopt;
}

void DictationLifecycle::keep(const Pending &entry)
{
    if (entry.text.isEmpty())
        return;
    for (Pending &existing : pending) {
        if (existing.id != entry.id)
            continue;
        if (existing.completed)
            return;
        existing = entry;
        existing.completed = false;
        return;
    }
    Pending added = entry;
    // Cleared whatever the caller passed in, since markCompleted would never hand out an entry
    // that arrives completed.
    added.completed = false;
    pending.prepend(added);
}

void DictationLifecycle::dismiss(const QUuid &id)
{
    pending.removeIf([&](const Pending &entry) { return entry.id == id; });
}
