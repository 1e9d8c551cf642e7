#pragma once

#include <QColor>

// The shared colours. Pairs come as a Dark and a Light member with one role; a view uses the Dark
// member when it is drawn in the dark scheme and the Light member otherwise.
namespace Palette {
QColor accentDark();
QColor accentLight();
QColor positiveDark();
QColor positiveLight();
QColor hudInkDark();
QColor hudInkLight();
QColor hudSecondaryInkDark();
QColor hudSecondaryInkLight();
QColor waveDark();
QColor waveLight();
QColor neutralDark();
QColor neutralLight();
QColor contentBackgroundDark();
QColor contentBackgroundLight();
QColor sidebarBackgroundDark();
QColor sidebarBackgroundLight();
QColor cardFillDark();
QColor cardFillLight();
QColor inkDark();
QColor inkLight();
QColor secondaryInkDark();
QColor secondaryInkLight();

QColor accentMid();
QColor alertRed();
QColor warningAmber();
QColor destructiveRed();
// The destructive red lightened along its hue to stay readable on dark cards.
QColor destructiveRedOnDark();
} // namespace Palette
