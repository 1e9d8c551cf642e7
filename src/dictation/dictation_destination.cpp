/*
 * Records which application and field a take is meant for, and decides at the press and again at
 * the release whether text may go there. capture takes the snapshot, resolveFocusAtPress adds the
 * focused field, and checkAtRelease compares a fresh probe with that field; the last two both rely
 * on verify. Each step returns a new value and leaves its receiver unchanged, and a failure
 * recorded in `release` is carried through the later steps. An unset frontmost, trust or focus
 * probe counts as no answer, which ends in a refusal.
 */
#include "dictation/dictation_destination.h"

#include "dictation/pasteboard.h"
#include "platform/dictation_pasteboard.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

namespace {

constexpr std::chrono::milliseconds retryPause{40};

std::optional<DestinationApplication> frontmostOf(const DestinationProbes &probes)
{
    return probes.frontmostApplication ? probes.frontmostApplication() : std::nullopt;
}

bool trusted(const DestinationProbes &probes)
{
    return probes.isTrusted && probes.isTrusted();
}

std::optional<DestinationFocus> focusOf(const DestinationProbes &probes, qint32 processID)
{
    return probes.probeFocus ? probes.probeFocus(processID) : std::nullopt;
}

DestinationVerification failure(DestinationFailure reason, QString detail)
{
    return {std::nullopt, reason, std::move(detail)};
}

// What is in front instead, for the log.
QString frontDetail(const DestinationProbes &probes)
{
    // Asks the probe afresh, so the log can name another application than the failed check saw if
    // the front changed in between.
    const auto app = frontmostOf(probes);
    if (!app)
        return QStringLiteral("no application in front can be told");
    return QStringLiteral("%1 (%2, pid %3) is in front")
        .arg(app->localizedName, app->bundleID.value_or(QStringLiteral("no id")))
        .arg(app->processID);
}

// Why a focused element is no place for a take, for the log.
QString fieldDetail(const DestinationFocus &focus)
{
    // Gathers each reason that applies: a disabled, read-only element that is no terminal gives
    // "is not editable, is disabled".
    QStringList why;
    if (focus.subrole == DestinationFocus::secureSubrole)
        why << QStringLiteral("hides its text");
    if (focus.role != DestinationFocus::terminalRole && !focus.editable)
        why << QStringLiteral("is not editable");
    if (focus.enabled == false)
        why << QStringLiteral("is disabled");
    // Reached when isVerifiedDestination refused the element for something the tests above do not
    // cover.
    if (why.isEmpty())
        why << QStringLiteral("is no text field");
    return QStringLiteral("the focused element (%1, role '%2') %3")
        .arg(focus.field.path, focus.role, why.join(QStringLiteral(", ")));
}

} // namespace

DictationDestination DictationDestination::capture()
{
    return capture(DestinationProbes::live(), systemClipboard());
}

DictationDestination DictationDestination::capture(const DestinationProbes &probes,
                                                   const DictationPasteboard &pasteboard,
                                                   std::optional<unsigned long> keyTime)
{
    DictationDestination destination;
    std::optional<FrontmostAtTime> atKey;
    if (keyTime && probes.frontmostAtTime)
        atKey = probes.frontmostAtTime(*keyTime);
    // The application in front now counts only when there is no answer for the key's time stamp.
    const auto app = atKey ? atKey->application : frontmostOf(probes);
    // The application from the press is still filled in below, but this failure makes
    // resolveFocusAtPress and checkAtRelease return without probing.
    if (atKey && !atKey->stillInFront)
        destination.release
            = ReleaseCheck::failed(DestinationFailure::targetChanged,
                                   QStringLiteral("another window came to the front after the key went down"));
    // With no application, processID keeps its default of -1, which verify and frontmostMatches
    // refuse.
    if (app) {
        destination.bundleID = app->bundleID;
        destination.processID = app->processID;
        destination.appName = app->localizedName.isEmpty() ? QStringLiteral("Unknown") : app->localizedName;
    }
    destination.clipboardVersion = pasteboard.changeCount();
    return destination;
}

// Process id and bundle id must both agree, since the system can give a process id to another
// program once its owner has ended. An absent bundle id matches only another absent one.
bool DictationDestination::frontmostMatches(
    const std::function<std::optional<DestinationApplication>()> &frontmost) const
{
    if (processID <= 0 || !frontmost)
        return false;
    const auto app = frontmost();
    return app && app->processID == processID && app->bundleID == bundleID;
}

// Trust and the application in front are asked again after the steps that take time, because the
// user can switch windows while a probe or the pause runs. A focus is therefore accepted only if
// both still hold after it was read. Without `expected` the focus found is returned uncompared.
DestinationVerification DictationDestination::verify(const DestinationProbes &probes,
                                                     const std::optional<DestinationFocus> &expected) const
{
    const auto accessibilityOff = [] {
        return failure(DestinationFailure::accessibilityMissing, QStringLiteral("the accessibility bus is off"));
    };
    const auto otherInFront = [&] { return failure(DestinationFailure::targetChanged, frontDetail(probes)); };
    if (!trusted(probes))
        return accessibilityOff();
    if (processID <= 0)
        return failure(DestinationFailure::targetChanged, QStringLiteral("no application was in front at the press"));
    if (!frontmostMatches(probes.frontmostApplication))
        return otherInFront();
    // Our own windows answer accessibility calls on the thread that would be waiting here, so
    // asking them only runs into time-outs.
    if (processID == QCoreApplication::applicationPid())
        return failure(DestinationFailure::fieldUnverified, QStringLiteral("a window of Vantelo itself is in front"));

    auto focus = focusOf(probes, processID);
    if (!focus) {
        // One retry: a field that is still being focused often answers a moment later.
        if (!trusted(probes))
            return accessibilityOff();
        // Checked before the pause as well, so that no time is spent waiting for an application
        // that has already left the front.
        if (!frontmostMatches(probes.frontmostApplication))
            return otherInFront();
        // Without a wait function the second probe follows at once.
        if (probes.wait)
            probes.wait(retryPause);
        if (!trusted(probes))
            return accessibilityOff();
        if (!frontmostMatches(probes.frontmostApplication))
            return otherInFront();
        focus = focusOf(probes, processID);
    }

    // Also needed when the first probe succeeded: the focus just read is worthless if its
    // application lost the front meanwhile.
    if (!trusted(probes))
        return accessibilityOff();
    if (!frontmostMatches(probes.frontmostApplication))
        return otherInFront();
    // A terminal that does not speak to the accessibility bus at all (xterm) cannot name a
    // field: the terminal application in front is the destination. One that does is judged by
    // the element it says is focused, as every other application.
    if (!focus && isTerminalApplication(bundleID) && probes.isAccessible && !probes.isAccessible(processID))
        focus = DestinationFocus::unreadableTerminal();
    if (!focus)
        return failure(DestinationFailure::fieldUnverified,
                       QStringLiteral("no focused element of the application could be read, twice"));
    if (!focus->isVerifiedDestination())
        return failure(DestinationFailure::fieldUnverified, fieldDetail(*focus));
    // Window and field must both be the same, so an equal field in another window is refused. A
    // change of role alone does not count as a moved focus.
    if (expected && (expected->window != focus->window || expected->field != focus->field))
        return failure(
            DestinationFailure::targetChanged,
            QStringLiteral("the focus moved from %1 %2 to %3 %4 (role '%5')")
                .arg(expected->window.path, expected->field.path, focus->window.path, focus->field.path, focus->role));
    return {focus, DestinationFailure::targetChanged, {}};
}

// Does its work once: a destination with a focus or a decided outcome comes back as it is. Success
// leaves `release` unchecked, because the press says nothing yet about the release.
DictationDestination DictationDestination::resolveFocusAtPress(const DestinationProbes &probes) const
{
    if (release.kind != ReleaseCheck::Kind::unchecked || focus)
        return *this;
    DictationDestination resolved = *this;
    const auto result = verify(probes, std::nullopt);
    if (result.succeeded())
        resolved.focus = result.focus;
    else
        resolved.release = ReleaseCheck::failed(result.failure, result.detail);
    return resolved;
}

// An earlier failure is final, even if the focus has come back since, while a match is checked
// anew. The focus from the press is kept, not replaced by the fresh one. If none was resolved at
// the press, verify has nothing to compare and a verifiable field in the same application is
// enough.
DictationDestination DictationDestination::checkAtRelease(const DestinationProbes &probes) const
{
    if (release.kind == ReleaseCheck::Kind::failed)
        return *this;
    DictationDestination checked = *this;
    const auto result = verify(probes, focus);
    checked.release
        = result.succeeded() ? ReleaseCheck::matched() : ReleaseCheck::failed(result.failure, result.detail);
    return checked;
}
