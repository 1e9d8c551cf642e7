#pragma once

// A text field that takes the keyboard focus places its caret (and selects its text on Tab) while
// it handles the focus, which Qt tells assistive technology before the focus itself. A screen
// reader that meets the caret first takes the field for already focused and then says nothing of
// it. Once installed, what the field places while it takes the focus is not told; the focus that
// Qt tells right after carries it.
namespace FocusBeforeCaret {

// Once for the whole application; later calls do nothing.
void install();

} // namespace FocusBeforeCaret
