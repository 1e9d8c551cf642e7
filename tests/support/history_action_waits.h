#pragma once

#include "dashboard/history_actions.h"
#include "settings/history_store.h"

#include <optional>

// Waits for a history wipe through the dashboard's action, which also counts the wipe.
inline bool wipeAndWait(HistoryStore &history, UsageCounters &counters, bool keepFirst)
{
    std::optional<bool> written;
    HistoryActions::wipe(history, counters, keepFirst, [&written](bool ok) { written = ok; });
    history.flush();
    return written.value_or(false);
}
