#include "dictation/dictation_destination.h"

#include "dictation/pasteboard.h"
#include "platform/dictation_pasteboard.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QSet>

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

DestinationVerification failure(DestinationFailure reason)
{
    return {std::nullopt, reason};
}

} // namespace

DictationDestination DictationDestination::capture()
{
    return capture(DestinationProbes::live(), systemClipboard());
}

DictationDestination DictationDestination::capture(const DestinationProbes &probes, const DictationPasteboard &pasteboard,
                                                   std::optional<unsigned long> keyTime)
{
    DictationDestination destination;
    std::optional<FrontmostAtTime> atKey;
    if (keyTime && probes.frontmostAtTime)
        atKey = probes.frontmostAtTime(*keyTime);
    const auto app = atKey ? atKey->application : frontmostOf(probes);
    if (atKey && !atKey->stillInFront)
        destination.release = ReleaseCheck::failed(DestinationFailure::targetChanged);
    if (app) {
        destination.bundleID = app->bundleID;
        destination.processID = app->processID;
        destination.appName = app->localizedName.isEmpty() ? QStringLiteral("Unknown") : app->localizedName;
    }
    destination.clipboardVersion = pasteboard.changeCount();
    return destination;
}

bool DictationDestination::frontmostMatches(const std::function<std::optional<DestinationApplication>()> &frontmost) const
{
    if (processID <= 0 || !frontmost)
        return false;
    const auto app = frontmost();
    return app && app->processID == processID && app->bundleID == bundleID;
}

DestinationVerification DictationDestination::verify(const DestinationProbes &probes,
                                                     const std::optional<DestinationFocus> &expected) const
{
    if (!trusted(probes))
        return failure(DestinationFailure::accessibilityMissing);
    if (processID <= 0)
        return failure(DestinationFailure::targetChanged);
    if (!frontmostMatches(probes.frontmostApplication))
        return failure(DestinationFailure::targetChanged);
    // Our own windows answer accessibility calls on the thread that would be waiting here, so
    // asking them only runs into time-outs.
    if (processID == QCoreApplication::applicationPid())
        return failure(DestinationFailure::fieldUnverified);

    auto focus = focusOf(probes, processID);
    if (!focus) {
        // One retry: a field that is still being focused often answers a moment later.
        if (!trusted(probes))
            return failure(DestinationFailure::accessibilityMissing);
        if (!frontmostMatches(probes.frontmostApplication))
            return failure(DestinationFailure::targetChanged);
        if (probes.wait)
            probes.wait(retryPause);
        if (!trusted(probes))
            return failure(DestinationFailure::accessibilityMissing);
        if (!frontmostMatches(probes.frontmostApplication))
            return failure(DestinationFailure::targetChanged);
        focus = focusOf(probes, processID);
    }

    if (!trusted(probes))
        return failure(DestinationFailure::accessibilityMissing);
    if (!frontmostMatches(probes.frontmostApplication))
        return failure(DestinationFailure::targetChanged);
    if (!focus || !focus->isVerifiedTextField())
        return failure(DestinationFailure::fieldUnverified);
    if (expected && (expected->window != focus->window || expected->field != focus->field))
        return failure(DestinationFailure::targetChanged);
    return {focus, DestinationFailure::targetChanged};
}

DictationDestination DictationDestination::resolveFocusAtPress(const DestinationProbes &probes) const
{
    if (release.kind != ReleaseCheck::Kind::unchecked || focus)
        return *this;
    DictationDestination resolved = *this;
    const auto result = verify(probes, std::nullopt);
    if (result.succeeded())
        resolved.focus = result.focus;
    else
        resolved.release = ReleaseCheck::failed(result.failure);
    return resolved;
}

DictationDestination DictationDestination::checkAtRelease(const DestinationProbes &probes) const
{
    if (release.kind == ReleaseCheck::Kind::failed)
        return *this;
    DictationDestination checked = *this;
    const auto result = verify(probes, focus);
    checked.release = result.succeeded() ? ReleaseCheck::matched() : ReleaseCheck::failed(result.failure);
    return checked;
}
