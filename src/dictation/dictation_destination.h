#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

// One accessible object on the AT-SPI bus: the bus name of the application that serves it and
// its object path. Two references name the same object exactly when both parts are equal.
struct AccessibleElement {
    QString service;
    QString path;

    bool isNull() const { return service.isEmpty() || path.isEmpty(); }
    bool operator==(const AccessibleElement &) const = default;
};

// The frontmost application as the destination checks see it. `bundleID` is the desktop-entry
// id ("org.gnome.TextEditor", "firefox"), else the WM_CLASS class; `localizedName` is what the
// user sees. Equality compares bundleID and processID only.
struct DestinationApplication {
    std::optional<QString> bundleID;
    qint32 processID = -1;
    QString localizedName;

    bool operator==(const DestinationApplication &other) const
    {
        return bundleID == other.bundleID && processID == other.processID;
    }
};

// The focused window and field of the destination application, read over AT-SPI.
// `role` is the AT-SPI role name ("entry", "text", "password text" …); `subrole` is
// `secureSubrole` for a field that hides what is typed, else absent.
struct DestinationFocus {
    AccessibleElement window;
    AccessibleElement field;
    QString role;
    std::optional<QString> subrole;
    bool editable = false;
    std::optional<bool> enabled;

    static inline const QString secureSubrole = QStringLiteral("secret");

    // A plain, editable, enabled text field that does not hide its text.
    bool isVerifiedTextField() const;

    bool operator==(const DestinationFocus &) const = default;
};

// Why automatic paste into the destination is refused.
enum class DestinationFailure {
    targetChanged,
    fieldUnverified,
    accessibilityMissing,
};

// What was in front when a key went down, told after the fact: the press may be read late, once
// the focus has moved on.
struct FrontmostAtTime {
    std::optional<DestinationApplication> application; // absent when it cannot be told
    bool stillInFront = false; // nothing else has come to the front since
};

// The operations through which every destination check sees the system, so that the checks
// can run against substitutes. `wait` blocks the calling thread (the retry pause).
struct DestinationProbes {
    std::function<std::optional<DestinationApplication>()> frontmostApplication;
    // The front at a display server time stamp (of a key event); absent, or answering nothing,
    // where the desktop keeps no record of its changes.
    std::function<std::optional<FrontmostAtTime>(unsigned long serverTime)> frontmostAtTime;
    std::function<std::optional<DestinationFocus>(qint32 processID)> probeFocus;
    std::function<bool()> isTrusted;
    std::function<void(std::chrono::milliseconds)> wait;

    // The live probes of this desktop (installed at start-up, see PlatformServices).
    static DestinationProbes live();
};

// The outcome of a verification: the freshly probed focus, or why it failed.
struct DestinationVerification {
    std::optional<DestinationFocus> focus; // present exactly when verified
    DestinationFailure failure = DestinationFailure::targetChanged; // meaningful only without focus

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

        static ReleaseCheck failed(DestinationFailure reason) { return {Kind::failed, reason}; }
        static ReleaseCheck unchecked() { return {Kind::unchecked, DestinationFailure::targetChanged}; }
        static ReleaseCheck matched() { return {Kind::matched, DestinationFailure::targetChanged}; }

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
