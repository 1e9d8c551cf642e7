#include "dashboard/history_actions.h"

#include "dictation/pasteboard.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"

namespace HistoryActions {

bool copyText(DictationPasteboard &pasteboard, const QString &text)
{
    // Not cleared first: a write that fails must not cost the user what they had copied.
    const std::optional<ClipboardSnapshot> before = snapshotPasteboard(pasteboard);
    if (pasteboard.setString(text))
        return true;
    if (before && snapshotPasteboard(pasteboard) != before)
        restorePasteboard(*before, pasteboard);
    return false;
}

void wipe(HistoryStore &history, UsageCounters &counters, bool keepFirst, std::function<void(bool written)> done)
{
    history.clear(keepFirst, std::move(done));
    counters.increment(UsageEvent::historyCleared);
}

} // namespace HistoryActions
