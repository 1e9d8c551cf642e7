#pragma once

#include <QColor>

class DesktopAppearance;

// The colours the community views share, chosen by the desktop's scheme each time they draw.
namespace CommunityStyle {

bool isDark(const DesktopAppearance *appearance);
bool reduceMotion(const DesktopAppearance *appearance);

QColor ink(bool dark);
QColor secondaryInk(bool dark);
QColor accent(bool dark);
// The fill of a button titled in white: the accent's hue, dark enough for its title to read.
QColor filledButton();
// Error and notice text on the sheet's background.
QColor errorInk(bool dark);
// Input fields, chips, the link box, notice cards: white 6 % on dark, black 5 % on light.
QColor recessedFill(bool dark);
// Hairlines and card borders: white 9 % on dark, black 8 % on light.
QColor hairline(bool dark);
QColor sheetBackground(bool dark);

} // namespace CommunityStyle
