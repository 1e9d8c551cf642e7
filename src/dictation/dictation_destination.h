#pragma once

#include "platform/destination_probes.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Why automatic paste into the destination is refused.
enum class DestinationFailure {
    targetChanged,
    fieldUnverified,
    accessibilityMissing,
    // The user answered Cancel when the desktop asked whether Vantelo may type; until Vantelo
    // starts again, nothing is typed.
    typingRefused,
};

// The outcome of a verification: the freshly probed focus, or why it failed.
struct DestinationVerification {
    std::optional<DestinationFocus> focus; // present exactly when verified
    DestinationFailure failure = DestinationFailure::targetChanged; // meaningful only without focus
    QString detail; // for the log: what exactly failed ("the focused element is a push button")

    bool succeeded() const { return focus.has_value(); }
};

class DictationPasteboard;

// The application and focused field a take is meant for, fixed at the key press.
struct DictationDestination {
    // The outcome of the checks so far.
    struct ReleaseCheck {
        enum class Kind {
            failed,
            unchecked,
            matched,
        };
        Kind kind = Kind::unchecked;
        DestinationFailure failure = DestinationFailure::targetChanged; // only for `failed`
        QString detail; // for the log only; not compared

        static ReleaseCheck failed(DestinationFailure reason, QString detail = {})
        {
            return {Kind::failed, reason, std::move(detail)};
        }
        static ReleaseCheck unchecked() { return {Kind::unchecked, DestinationFailure::targetChanged, {}}; }
        static ReleaseCheck matched() { return {Kind::matched, DestinationFailure::targetChanged, {}}; }

        bool operator==(const ReleaseCheck &other) const
        {
            return kind == other.kind && (kind != Kind::failed || failure == other.failure);
        }
    };

    std::optional<QString> bundleID;
    qint32 processID = -1;
    QString appName = QStringLiteral("Unknown");
    qint64 clipboardVersion = 0;
    std::optional<DestinationFocus> focus;
    ReleaseCheck release;

    // Snapshot of the frontmost application and the clipboard's change count, with the live
    // probes and the system clipboard. With the key's display server time stamp, the
    // application is the one in front at that moment; when another has come to the front since,
    // the destination has failed already (its focused field can no longer be read).
    static DictationDestination capture();
    static DictationDestination capture(const DestinationProbes &probes, const DictationPasteboard &pasteboard,
                                        std::optional<unsigned long> keyTime = std::nullopt);

    DictationDestination resolveFocusAtPress(const DestinationProbes &probes) const;
    DictationDestination checkAtRelease(const DestinationProbes &probes) const;
    DestinationVerification verify(const DestinationProbes &probes,
                                   const std::optional<DestinationFocus> &expected) const;
    bool frontmostMatches(const std::function<std::optional<DestinationApplication>()> &frontmost) const;

    bool operator==(const DictationDestination &) const = default;
};
