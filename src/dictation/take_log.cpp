/*
 * Turns a take's identifier, destination and paste route into short phrases for log lines. The
 * functions keep no state and only return text; verdict() is the one that combines several facts,
 * borrowing failureName() for refusals.
 */
#include "dictation/take_log.h"

namespace TakeLog {

QString tag(const QUuid &take)
{
    // With braces the first character would be "{" and only seven digits would be left.
    return take.toString(QUuid::WithoutBraces).left(8);
}

QString failureName(DestinationFailure failure)
{
    switch (failure) {
    case DestinationFailure::targetChanged:
        return QStringLiteral("focus changed");
    case DestinationFailure::fieldUnverified:
        return QStringLiteral("field not verified");
    case DestinationFailure::accessibilityMissing:
        return QStringLiteral("accessibility off");
    case DestinationFailure::typingRefused:
        return QStringLiteral("typing not allowed by the user");
    }
    return {};
}

QString application(const DictationDestination &destination)
{
    // Without an id the phrase still has all its parts, as in "Editor (no id, pid 4242)".
    return QStringLiteral("%1 (%2, pid %3)")
        .arg(destination.appName, destination.bundleID.value_or(QStringLiteral("no id")))
        .arg(destination.processID);
}

QString verdict(const DictationDestination &destination)
{
    using Kind = DictationDestination::ReleaseCheck::Kind;
    // Tested before the focus, so a destination whose field was found earlier is still logged as
    // refused once the release check has failed.
    if (destination.release.kind == Kind::failed) {
        const QString &detail = destination.release.detail;
        return QStringLiteral("refused: ") + failureName(destination.release.failure)
            + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
    }
    // Also guards the dereference below.
    if (!destination.focus)
        return QStringLiteral("unchecked");
    const DestinationFocus &focus = *destination.focus;
    // For the terminal role a null field selects the wording without accessibility; any other role
    // is quoted as it is.
    const QString field = focus.role == DestinationFocus::terminalRole
        ? (focus.field.isNull() ? QStringLiteral("terminal application without accessibility")
                                : QStringLiteral("verified terminal"))
        : QStringLiteral("verified text field (%1)").arg(focus.role);
    // Only a matched release check adds to the phrase, as in "verified terminal, unchanged at
    // release"; otherwise the field stands alone.
    return destination.release.kind == Kind::matched ? field + QStringLiteral(", unchanged at release") : field;
}

QString pasteRoute(DictationMechanisms::Paste paste)
{
    switch (paste) {
    case DictationMechanisms::Paste::xtest:
        return QStringLiteral("XTest Ctrl+V");
    case DictationMechanisms::Paste::virtualKeyboard:
        return QStringLiteral("virtual keyboard");
    case DictationMechanisms::Paste::remoteDesktopPortal:
        return QStringLiteral("RemoteDesktop portal");
    case DictationMechanisms::Paste::none:
        break;
    }
    return QStringLiteral("no keystroke route");
}

} // namespace TakeLog
