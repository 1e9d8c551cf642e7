#pragma once

#include "platform/desktop_capabilities.h"
#include "platform/destination_probes.h"
#include "platform/paste_keystroke.h"

#include <QRect>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class AudioInput;
class DictationPasteboard;
class KeyEventSource;
class OverlaySurface;
class PermissionProbe;
class SystemWake;
class WorkspaceActivation;

// The live desktop services that core objects use when they are not given substitutes.
// The program installs the Linux ones at start-up before it builds the controller; until then
// (and in logic tests) they are inert: no keyboard, no microphone, an in-memory clipboard,
// nothing frontmost, no accessibility trust.
struct PlatformServices {
    std::function<std::unique_ptr<KeyEventSource>()> makeKeyEventSource;
    std::function<std::unique_ptr<AudioInput>()> makeAudioInput;
    std::shared_ptr<DictationPasteboard> pasteboard;
    // Sends the paste shortcut; absent where no keys can be sent.
    PasteKeystroke pasteKeystroke;
    DestinationProbes probes;
    // Asks an application to build its accessibility tree (see ElectronAccessibilityPrewarmer).
    std::function<bool(const DestinationApplication &)> requestManualAccessibility;
    std::shared_ptr<PermissionProbe> permissions;
    // The frontmost application and its changes; absent where the desktop cannot tell.
    std::shared_ptr<WorkspaceActivation> workspaceActivation;
    // Wake-ups from sleep; absent where the system does not announce them.
    std::shared_ptr<SystemWake> systemWake;
    // Where a native window of this process is on the screen (device pixels), asked of the
    // display server; absent where it cannot tell.
    std::function<std::optional<QRect>(quintptr window)> windowFrameOnScreen;
    // A surface on the overlay layer for the status pill where the compositor offers one (the
    // pill is then never a window of its own); absent elsewhere.
    std::function<std::unique_ptr<OverlaySurface>()> makeOverlaySurface;
    // Which mechanism each step of a dictation uses on this desktop, and what is missing.
    DesktopCapabilities capabilities;
    DictationMechanisms mechanisms;
    CapabilityReport capabilityReport;
    // The user refused the desktop's question whether Vantelo may type (the remote-control
    // portal's dialog answered Cancel); absent where nobody is asked.
    std::function<bool()> typingRefused;
    // Whether a compositor draws the screen (see-through window parts show what is behind);
    // absent: assume one does.
    std::function<bool()> compositorRunning;
    // The foreground colour (0xRRGGBB) the tray asks its icons to use, where it says one;
    // absent or none: the icon must read on any panel by itself.
    std::function<std::optional<quint32>()> trayForeground;

    static PlatformServices &live();
};
