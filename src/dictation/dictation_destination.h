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

// The operations through which every destination check sees the system, so that the checks
// can run against substitutes. `wait` blocks the calling thread (the retry pause).
struct DestinationProbes {
    std::function<std::optional<DestinationApplication>()> frontmostApplication;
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
    // probes and the system clipboard.
    static DictationDestination capture();
    static DictationDestination capture(const DestinationProbes &probes, const DictationPasteboard &pasteboard);

    DictationDestination resolveFocusAtPress(const DestinationProbes &probes) const;
    DictationDestination checkAtRelease(const DestinationProbes &probes) const;
    DestinationVerification verify(const DestinationProbes &probes,
                                   const std::optional<DestinationFocus> &expected) const;
    bool frontmostMatches(const std::function<std::optional<DestinationApplication>()> &frontmost) const;

    bool operator==(const DictationDestination &) const = default;
};
