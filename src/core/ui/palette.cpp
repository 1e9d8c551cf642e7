/*
 * Defines one accessor function per shared colour through a macro, from 8-bit channels and an
 * opacity. Each accessor builds its colour on the first call, keeps it in a function-local static
 * and returns a copy. Callers can therefore change what they get, and a colour asked for during
 * static initialisation elsewhere is still ready.
 */
#include "palette.h"

namespace {

// Maps channels of 0 to 255 onto the 0 to 1 floats that fromRgbF takes: 232 becomes about 0.91.
// Dividing by 255.0 matters, since integer division would turn each channel below 255 into 0.
QColor srgb(int r, int g, int b, double opacity = 1.0)
{
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(opacity));
}

} // namespace

// The definition is qualified with Palette, so a new colour needs its declaration in the header as
// well or it does not compile.
#define VNT_PALETTE_COLOR(name, r, g, b, opacity)                                                                      \
    QColor Palette::name()                                                                                             \
    {                                                                                                                  \
        static const QColor color = srgb(r, g, b, opacity);                                                            \
        return color;                                                                                                  \
    }

VNT_PALETTE_COLOR(accentDark, 232, 151, 78, 1.0)
// Text colours are darkened (light) or lightened (dark) along their hue until they read at 4.5:1
// on every fill they sit on.
VNT_PALETTE_COLOR(accentLight, 160, 91, 28, 1.0)
VNT_PALETTE_COLOR(positiveDark, 127, 175, 138, 1.0)
VNT_PALETTE_COLOR(positiveLight, 75, 117, 85, 1.0)
VNT_PALETTE_COLOR(hudInkDark, 234, 230, 221, 1.0)
VNT_PALETTE_COLOR(hudInkLight, 38, 34, 27, 1.0)
VNT_PALETTE_COLOR(hudSecondaryInkDark, 150, 144, 127, 1.0)
VNT_PALETTE_COLOR(hudSecondaryInkLight, 121, 114, 101, 1.0)
VNT_PALETTE_COLOR(waveDark, 214, 208, 194, 0.5)
VNT_PALETTE_COLOR(waveLight, 58, 52, 40, 0.45)
VNT_PALETTE_COLOR(neutralDark, 207, 201, 187, 1.0)
VNT_PALETTE_COLOR(neutralLight, 74, 68, 55, 1.0)
VNT_PALETTE_COLOR(contentBackgroundDark, 29, 27, 24, 1.0)
VNT_PALETTE_COLOR(contentBackgroundLight, 252, 251, 248, 1.0)
VNT_PALETTE_COLOR(sidebarBackgroundDark, 25, 23, 20, 1.0)
VNT_PALETTE_COLOR(sidebarBackgroundLight, 244, 242, 236, 1.0)
VNT_PALETTE_COLOR(cardFillDark, 33, 31, 27, 1.0)
VNT_PALETTE_COLOR(cardFillLight, 255, 255, 255, 1.0)
VNT_PALETTE_COLOR(inkDark, 234, 230, 221, 1.0)
VNT_PALETTE_COLOR(inkLight, 38, 34, 27, 1.0)
VNT_PALETTE_COLOR(secondaryInkDark, 163, 157, 142, 1.0)
VNT_PALETTE_COLOR(secondaryInkLight, 106, 100, 88, 1.0)
VNT_PALETTE_COLOR(accentMid, 201, 123, 53, 1.0)
VNT_PALETTE_COLOR(alertRed, 224, 82, 58, 1.0)
VNT_PALETTE_COLOR(warningAmber, 217, 154, 61, 1.0)
VNT_PALETTE_COLOR(destructiveRed, 199, 64, 44, 1.0)
VNT_PALETTE_COLOR(destructiveRedOnDark, 216, 98, 80, 1.0)

#undef VNT_PALETTE_COLOR
