#pragma once

#include <QPalette>

// The application's palette in the desktop's colour scheme. Windows that paint themselves pick
// their colours from the shared palette; everything the toolkit draws for them (menus and their
// drop-down lists, message boxes, file dialogs, check boxes, scroll bars, tool tips) takes this
// palette, so no window, popup or dialog stays light in a dark scheme or the other way round.
namespace AppScheme {

// The palette of one scheme: the shared content colours, a warm selection instead of the
// toolkit's blue, and disabled text visibly fainter than enabled text.
QPalette palette(bool dark);
// The palette of menus: as above, with disabled entries (a menu's status lines) in readable
// secondary ink.
QPalette menuPalette(bool dark);

// Sets the palette of one scheme (and a style that draws with it) for the whole application.
void apply(bool dark);

// Whether the application's palette is the dark scheme's.
bool isDark();

} // namespace AppScheme
