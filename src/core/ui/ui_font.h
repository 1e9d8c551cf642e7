#pragma once

#include <QFont>

// The fonts of every window: the desktop's family at a size in the layout's unit, with a weight.
namespace UiFont {

// At a whole number of pixels (sizes are rounded, never below one pixel), whatever the screen's
// dpi; `tracking` spaces the letters by that many pixels.
QFont pixels(double px, QFont::Weight weight = QFont::Normal, bool monospace = false, double tracking = 0);
// At a size in logical pixels (a point is 4/3 of a pixel at the logical 96 dpi), fractions kept;
// `tracking` spaces the letters by that many pixels.
QFont logical(double px, QFont::Weight weight = QFont::Normal, bool monospace = false, double tracking = 0);

} // namespace UiFont
