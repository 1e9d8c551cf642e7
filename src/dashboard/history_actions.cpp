#include "dashboard/history_actions.h"

#include "dictation/pasteboard.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"

namespace HistoryActions {

bool copyText(DictationPasteboard &pasteboard, const QString &text)
{
    // Not cleared first: a write that fails must not cost the user what they had copied.
    const std::optional<PasteboardSnapshot> before = snapshotPasteboard(pasteboard);
    if (pasteboard.setString(text))
        return true;
    if (before && snapshotPasteboard(pasteboard) != before)
        restorePasteboard(*before, pasteboard);
    return false;
}

bool wipe(HistoryStore &history, UsageCounters &counters, bool keepFirst)
{
    const bool written = history.clear(keepFirst);
    counters.increment(UsageEvent::historyCleared);
    return written;
}

} // namespace HistoryActions
