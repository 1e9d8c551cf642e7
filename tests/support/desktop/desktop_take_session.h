#pragma once

#include "platform/desktop_capabilities.h"
#include "support/temporary_home.h"

#include <optional>

// Where a test of whole takes on a real desktop session stands before its first take: inside the
// session it was written for, with the session's test microphone (and python3's GTK 4 bindings
// where it dictates into the GTK 4 editor), in a home of its own, with this desktop's platform
// services installed and the mechanisms it expects chosen. For initTestCase: failures and skips
// are the running test's.
class DesktopTakeSession {
public:
    // The session and the script that starts it: GNOME Shell (scripts/gnome-session), KDE Plasma
    // on Wayland (scripts/kde-session), or any Wayland compositor (scripts/wayland-session: sway).
    enum Desktop { gnome, kde, wayland };
    enum Editor { qtEditor, gtk4Editor };
    // The mechanisms the test expects of the session; those left out are not checked.
    struct Expected {
        std::optional<DictationMechanisms::Key> key = {};
        std::optional<DictationMechanisms::Destination> destination = {};
        std::optional<DictationMechanisms::Paste> paste = {};
        std::optional<DictationMechanisms::Clipboard> clipboard = {};
        std::optional<DictationMechanisms::HUD> hud = {};
    };

    // Checks the session and sets it up; whether the test may go on (false once it failed or was
    // skipped).
    bool start(Desktop desktop, const Expected &expected, Editor editor = qtEditor);

    const TemporaryHome &home() const { return m_home; }

private:
    TemporaryHome m_home;
};
