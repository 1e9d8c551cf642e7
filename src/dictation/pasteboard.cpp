/*
 * Borrows the clipboard for a paste: saves what is there, puts the text in its place, sends the
 * paste shortcut and waits until the target has had time to fetch. The clipboard's change count
 * ties the steps together, since it shows whether someone else has written in between.
 * copyIfPasteboardUnchanged() relies on it both to refuse a write and to decide whether the old
 * content may be put back. pasteSettleDelay() is the wait to make between the keystroke and a
 * restore.
 */
#include "dictation/pasteboard.h"

#include "platform/platform_services.h"

#include "core/async/cancelled_error.h"
#include "core/clock.h"

#include <QSet>

DictationPasteboard &systemClipboard()
{
    return *PlatformServices::live().pasteboard;
}

// All or nothing: one unreadable type makes the whole snapshot fail, because restoring a partial
// one would lose data. An empty clipboard is no failure and gives an empty snapshot.
std::optional<ClipboardSnapshot> snapshotPasteboard(const DictationPasteboard &pasteboard)
{
    ClipboardSnapshot snapshot;
    const auto types = pasteboard.itemTypes();
    for (qsizetype index = 0; index < types.size(); ++index) {
        if (types[index].isEmpty())
            return std::nullopt;
        ClipboardItem item;
        for (const auto &type : types[index]) {
            const auto bytes = pasteboard.data(index, type);
            if (!bytes)
                return std::nullopt;
            // A type listed twice keeps its last data.
            auto existing
                = std::find_if(item.begin(), item.end(), [&](const auto &entry) { return entry.first == type; });
            if (existing != item.end())
                existing->second = *bytes;
            else
                item.append({type, *bytes});
        }
        snapshot.append(item);
    }
    return snapshot;
}

void restorePasteboard(const ClipboardSnapshot &snapshot, DictationPasteboard &pasteboard)
{
    // Cleared even for an empty snapshot, so that the borrowed text does not stay behind.
    pasteboard.clearContents();
    if (snapshot.isEmpty())
        return;
    pasteboard.writeItems(snapshot);
}

bool isTerminalApplication(const std::optional<QString> &appId)
{
    static const QSet<QString> terminals{
        QStringLiteral("org.gnome.terminal"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("konsole"),
        QStringLiteral("org.kde.yakuake"),
        QStringLiteral("yakuake"),
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("debian-xterm"),
        QStringLiteral("debian-uxterm"),
        QStringLiteral("kitty"),
        QStringLiteral("alacritty"),
        QStringLiteral("org.alacritty.alacritty"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"),
        QStringLiteral("terminator"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("foot"),
        QStringLiteral("footclient"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("io.elementary.terminal"),
        QStringLiteral("deepin-terminal"),
        QStringLiteral("guake"),
        QStringLiteral("sakura"),
        QStringLiteral("terminology"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
    };
    // The list is all lower case, so "org.gnome.Terminal" matches once lowered. An unknown
    // application is no terminal.
    return appId && terminals.contains(appId->toLower());
}

bool pastesAsTerminal(const DictationDestination &destination)
{
    // The focus role also catches a terminal inside an application that the list does not name.
    return isTerminalApplication(destination.bundleID)
        || (destination.focus && destination.focus->role == DestinationFocus::terminalRole);
}

const PasteKeystroke &systemPasteKeystroke()
{
    return PlatformServices::live().pasteKeystroke;
}

bool postPasteKeystroke(const DictationDestination &destination, const DestinationProbes &probes,
                        DictationPasteboard &pasteboard, const PasteKeystroke &keystroke)
{
    // A missing probe counts as no permission, and the pasteboard is then not told to expect a
    // paste.
    if (!probes.isTrusted || !probes.isTrusted())
        return false;
    const auto shortcut = pastesAsTerminal(destination) ? PasteShortcut::ctrlShiftV : PasteShortcut::ctrlV;
    // Told first: the target may fetch the text while the keys are still being sent.
    pasteboard.expectPaste();
    return keystroke && keystroke(shortcut);
}

// Returns true only if the text is on the clipboard, still wanted and not overwritten since.
// Otherwise the former content is left alone or put back, unless someone else has written
// meanwhile.
bool copyIfPasteboardUnchanged(const QString &text, qint64 expectedCount, bool force,
                               const std::function<bool()> &stillWanted, DictationPasteboard &pasteboard)
{
    const auto wanted = [&] { return !stillWanted || stillWanted(); };
    // Read before anything else, so that a change during the checks or the snapshot is noticed
    // below.
    const qint64 before = pasteboard.changeCount();
    if (!wanted())
        return false;
    // `force` waives only this comparison. With 7 expected and 9 found, a forced copy goes on, but
    // the count must still be 9 after the snapshot.
    if (!force && before != expectedCount)
        return false;
    // Without a full copy of the old content nothing is overwritten, not even when forced.
    const auto snapshot = snapshotPasteboard(pasteboard);
    if (!snapshot)
        return false;
    if (!wanted())
        return false;
    if (pasteboard.changeCount() != before)
        return false;
    // This count marks the clipboard as ours; any other value later means that someone else has
    // written.
    const qint64 ours = pasteboard.clearContents();
    const bool written = pasteboard.setString(text);
    if (written && wanted() && pasteboard.changeCount() == ours)
        return true;
    // Restores after a failed write or a withdrawn wish, but never over newer content from
    // elsewhere.
    if (pasteboard.changeCount() == ours)
        restorePasteboard(*snapshot, pasteboard);
    return false;
}

// Holds references across its suspensions, so the clock and the pasteboard must outlive the task.
QCoro::Task<> pasteSettleDelay(Clock &clock, CancellationToken token, const DictationPasteboard &pasteboard)
{
    // On X11 the target asks us for the text only after the keystroke reaches it: restoring
    // before that would hand it the old clipboard.
    constexpr std::chrono::milliseconds step{50};
    // Cancellation just ends the wait early: the task completes normally, and the awaiting code
    // goes on as after a full wait.
    try {
        auto minimum = clock.sleep(pasteSettleMinimum, token);
        co_await minimum;
        auto waited = pasteSettleMinimum;
        // The bound releases the wait when the target never fetches. It counts the sleeps asked
        // for, not the time measured, so the real wait can be somewhat longer.
        while (!pasteboard.pasteFetched() && waited < pasteSettleBound) {
            auto next = clock.sleep(step, token);
            co_await next;
            waited += step;
        }
    } catch (const CancelledError &) {
    }
}
