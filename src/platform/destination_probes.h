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
    static inline const QString terminalRole = QStringLiteral("terminal");

    // A plain, editable, enabled text field that does not hide its text.
    bool isVerifiedTextField() const;
    // A terminal (a terminal emulator's screen takes typed keys, yet no terminal says it is
    // editable): enabled and not hiding its text.
    bool isVerifiedTerminal() const;
    // Where a take may be pasted: a verified text field or a verified terminal.
    bool isVerifiedDestination() const { return isVerifiedTextField() || isVerifiedTerminal(); }

    // The focus of a terminal application that is not on the accessibility bus at all (xterm):
    // no element to name, only the application in front.
    static DestinationFocus unreadableTerminal();

    bool operator==(const DestinationFocus &) const = default;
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
    // Whether the process has an application on the accessibility bus; absent where it cannot
    // be told (then every application counts as accessible).
    std::function<bool(qint32 processID)> isAccessible;
    // The character before the caret of a field (an empty text at its start); absent when the
    // field does not tell.
    std::function<std::optional<QString>(const AccessibleElement &field)> textBeforeCaret;

    // The live probes of this desktop (installed at start-up, see PlatformServices).
    static DestinationProbes live();
};
