#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What this desktop session offers for dictation, as found at start-up.
struct DesktopCapabilities {
    enum class Session {
        none,
        x11,
        wayland,
    };

    Session session = Session::none;
    QString desktop; // XDG_CURRENT_DESKTOP, e.g. "sway", "GNOME", "KDE"
    bool inputDevicesReadable = false; // some keyboard in /dev/input can be read
    bool globalShortcutsPortal = false; // org.freedesktop.portal.GlobalShortcuts answers
    bool remoteDesktopPortal = false; // org.freedesktop.portal.RemoteDesktop offers a keyboard
    std::optional<uint> remoteDesktopPortalVersion; // when it answered
    // The portal runs or the bus can start it, but it did not answer the start-up check (at
    // login it often comes up after the programs started with the session).
    bool desktopPortalPending = false;
    bool virtualKeyboard = false; // zwp_virtual_keyboard_manager_v1
    bool extDataControl = false; // ext_data_control_manager_v1
    bool wlrDataControl = false; // zwlr_data_control_manager_v1
    bool layerShell = false; // zwlr_layer_shell_v1
    bool x11Display = false; // an X display is named ($DISPLAY): Xwayland on a Wayland desktop
    bool accessibilityBus = false; // AT-SPI switched on
};

// How each step of one dictation reaches the desktop.
struct DictationMechanisms {
    enum class Key {
        none,
        xinput, // XInput 2 raw events (X11)
        globalShortcutsPortal,
        compositorBinding, // `vantelo-dictation-step` run by the compositor's key bindings
        evdev, // the keyboards in /dev/input
    };
    enum class Destination {
        none,
        x11ActiveWindow,
        accessibilityBus,
    };
    enum class Paste {
        none,
        xtest,
        virtualKeyboard,
        remoteDesktopPortal,
    };
    enum class Clipboard {
        qt, // the toolkit's clipboard: on Wayland only while a window of ours has the focus
        x11Selection,
        // the X11 clipboard through Xwayland, which the compositor hands to the focused Wayland
        // application: owned without a focused window, where no clipboard-manager protocol is
        xwaylandSelection,
        extDataControl,
        wlrDataControl,
    };
    enum class HUD {
        toolWindow,
        layerShell,
        notification, // the desktop's notifications: its window manager focuses every new window
    };

    Key key = Key::none;
    Destination destination = Destination::none;
    Paste paste = Paste::none;
    Clipboard clipboard = Clipboard::qt;
    HUD hud = HUD::toolWindow;
    // The remote-control portal's question waits for the first paste: asked at start, its dialog
    // would take the focus from whatever the user is doing (mutter focuses every new window).
    // Elsewhere the session opens at start, so the first take is pasted like every other.
    bool askToTypeAtFirstPaste = false;

    bool operator==(const DictationMechanisms &) const = default;
};

// Picks the best mechanism of each step. On Wayland the compositor-binding commands are always
// heard as well; `key` names the watcher used besides them (or compositorBinding alone).
DictationMechanisms chooseDictationMechanisms(const DesktopCapabilities &capabilities);

// In words for the user: one line per step in use, and one per missing piece with its fix.
struct CapabilityReport {
    QStringList inUse;
    QStringList missing;

    // One line for a menu: what works, or the first thing that does not.
    QString summary() const;
};

// `stepsArrived`: a key binding has already sent a step, so it needs no setting up.
// `keyWatcherFailed`: the desktop's global shortcut, chosen at start, failed since (it refused,
// did not answer or bound nothing), or a custom shortcut's steps came instead. On GNOME the custom shortcut is then the
// route, and the report says how to add it, with the exact command, instead of naming the shortcut that failed.
CapabilityReport describeDictationMechanisms(const DesktopCapabilities &capabilities,
                                             const DictationMechanisms &mechanisms, bool stepsArrived = false,
                                             bool keyWatcherFailed = false);

// The report as things stand after start: `keyProblem` is what the key's watcher said since (a
// global shortcut that failed or has no key), put first with its way out, unless the report's
// own route replaces it (GNOME's custom shortcut, named with its exact command); `stepsArrived`
// once a key binding's step came.
CapabilityReport describeDictationNow(const DesktopCapabilities &capabilities, const DictationMechanisms &mechanisms,
                                      const QString &keyProblem, bool stepsArrived);

// What the user does to have results pasted again after refusing the desktop's question whether
// Vantelo may type.
QString typingRefusedAdvice();

// Whether the custom shortcut running `vantelo-dictation-step toggle` is the route to the key here:
// GNOME with no global shortcut, or one that failed.
bool gnomeCustomShortcutIsTheRoute(const DesktopCapabilities &capabilities, const DictationMechanisms &mechanisms,
                                   bool keyWatcherFailed);

// What a GNOME user does once so that a key starts dictation: where to add the custom shortcut,
// the exact command (with its full path) and that it toggles.
QString gnomeCustomShortcutSetup();
