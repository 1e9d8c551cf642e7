#pragma once

class QPushButton;

// The program's own push buttons, for windows and dialogs the toolkit lays out (message boxes,
// the results window) so they match the rest of the program rather than the toolkit's native
// ones: one filled button for the main action, quiet outlined ones beside it, and red for an
// action that destroys data. Each wears the focus ring. Call again when the scheme changes.
namespace AppButtons {

enum class Kind { primary, quiet, destructive };

void style(QPushButton *button, Kind kind, bool dark);

} // namespace AppButtons
