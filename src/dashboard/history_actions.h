#pragma once

#include <QString>

#include <functional>

class DictationPasteboard;
class HistoryStore;
class UsageCounters;

namespace HistoryActions {

// Replaces the clipboard's contents by `text`. When the write does not take, the clipboard gets
// back what it held before and the answer is false.
bool copyText(DictationPasteboard &pasteboard, const QString &text);

// Empties the history, its day and application totals and, unless `keepFirst`, the first
// dictation, then counts the wipe. The files are rewritten in the background; `done` then hears
// false when one could not be: that part of the history is kept, on screen as on disk, so nothing
// comes back unexpectedly at the next start.
void wipe(HistoryStore &history, UsageCounters &counters, bool keepFirst, std::function<void(bool written)> done);

} // namespace HistoryActions
