#pragma once

// Presses and releases single keys through XTest, by X11 key code (one key per event, unlike
// xdotool, which adds the left twin of a right modifier).
namespace X11TestKeyboard {
bool press(int x11KeyCode);
bool release(int x11KeyCode);
} // namespace X11TestKeyboard
