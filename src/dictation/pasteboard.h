#pragma once

#include "core/async/cancellation_token.h"
#include "dictation/dictation_destination.h"
#include "platform/dictation_pasteboard.h"
#include "platform/paste_keystroke.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

// The clipboard primitives of dictation delivery. Everything runs on the main thread.

// One clipboard item: its types with their bytes, in the order the owner offers them.
using ClipboardItem = QList<QPair<QString, QByteArray>>;
// The whole clipboard; an empty list is a valid snapshot of an empty clipboard.
using ClipboardSnapshot = QList<ClipboardItem>;

// The clipboard of this desktop (see PlatformServices).
DictationPasteboard &systemClipboard();

// Every item with every type and its bytes; absent when an item has no type or a type has no data.
std::optional<ClipboardSnapshot> snapshotPasteboard(const DictationPasteboard &pasteboard = systemClipboard());

// Replaces the clipboard's contents by the snapshot's items (an empty snapshot leaves it empty).
void restorePasteboard(const ClipboardSnapshot &snapshot, DictationPasteboard &pasteboard = systemClipboard());

// Whether the application is a terminal emulator, which pastes with Ctrl+Shift+V.
bool isTerminalApplication(const std::optional<QString> &appId);

// Whether the destination pastes as a terminal does: a terminal application, or a terminal
// inside another application (an editor's terminal pane).
bool pastesAsTerminal(const DictationDestination &destination);

// How long a terminal is given between a new clipboard and the paste keys: GNOME's terminal
// enables its paste only once it has asked the new clipboard which types it holds.
inline constexpr std::chrono::milliseconds terminalPasteLead{150};

// The paste keystroke of this desktop (see PlatformServices).
const PasteKeystroke &systemPasteKeystroke();

// Presses the paste shortcut for the destination's application, telling the clipboard that the
// paste follows; false without accessibility trust or when the key events could not be sent.
bool postPasteKeystroke(const DictationDestination &destination,
                        const DestinationProbes &probes = DestinationProbes::live(),
                        DictationPasteboard &pasteboard = systemClipboard(),
                        const PasteKeystroke &keystroke = systemPasteKeystroke());

// How long a paste settles before the clipboard is restored: at least the minimum, and until
// the target has fetched our text, but never longer than the bound.
inline constexpr std::chrono::milliseconds pasteSettleMinimum{250};
inline constexpr std::chrono::milliseconds pasteSettleBound{1500};

// Waits for the paste to settle (see above). Never fails: a cancellation ends the wait early.
QCoro::Task<> pasteSettleDelay(Clock &clock, CancellationToken token = {},
                               const DictationPasteboard &pasteboard = systemClipboard());

// Puts `text` on the clipboard only while nobody else has written it since `expectedCount`
// (unless forced) and while `stillWanted` holds (absent: always); true when the text stays there.
bool copyIfPasteboardUnchanged(const QString &text, qint64 expectedCount, bool force,
                               const std::function<bool()> &stillWanted = {},
                               DictationPasteboard &pasteboard = systemClipboard());
