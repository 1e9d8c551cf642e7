#pragma once

#include "platform/paste_keystroke.h"

// Sends the paste shortcut to the focused X11 window through XTest; false without an X display
// with XTest, or while a key that would turn it into another shortcut stays held.
bool xtestPasteKeystroke(PasteShortcut shortcut);
