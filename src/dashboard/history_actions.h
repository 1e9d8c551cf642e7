#pragma once

#include <QString>

class DictationPasteboard;
class HistoryStore;
class UsageCounters;

namespace HistoryActions {

// Replaces the clipboard's contents by `text`. When the write does not take, the clipboard gets
// back what it held before and the answer is false.
bool copyText(DictationPasteboard &pasteboard, const QString &text);

// Empties the history, its day and application totals and, unless `keepFirst`, the first
// dictation, then counts the wipe. False when a file could not be rewritten: that part of the
// history is then kept, on screen as on disk, so nothing comes back unexpectedly at the next start.
bool wipe(HistoryStore &history, UsageCounters &counters, bool keepFirst);

} // namespace HistoryActions
