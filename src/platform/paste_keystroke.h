#pragma once

#include <functional>

// The key combination that pastes in the target: terminals take Ctrl+Shift+V.
enum class PasteShortcut {
    ctrlV,
    ctrlShiftV,
};

// Presses the paste shortcut in the focused window once the push-to-talk key is up (XTest, the
// compositor's virtual keyboard or the remote-desktop portal); false when the keys could not be
// sent. Main thread.
using PasteKeystroke = std::function<bool(PasteShortcut)>;
