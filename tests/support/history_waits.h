#pragma once

#include "settings/history_store.h"

#include <optional>

// Waits for the files of a history wipe and answers whether every one was rewritten.
inline bool clearAndWait(HistoryStore &history, bool keepFirst)
{
    std::optional<bool> written;
    history.clear(keepFirst, [&written](bool ok) { written = ok; });
    history.flush();
    return written.value_or(false);
}
