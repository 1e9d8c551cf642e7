/*
 * Gives the community views their colours, taken from the shared palette or from fixed values
 * according to a dark flag that callers can get from isDark. Nothing is cached here, so a new flag
 * takes effect at the next call.
 */
#include "community/ui/community_style.h"

#include "platform/desktop_appearance.h"
#include "core/ui/palette.h"

namespace CommunityStyle {

bool isDark(const DesktopAppearance *appearance)
{
    // Without an appearance object the scheme counts as light, and in reduceMotion motion counts
    // as allowed.
    return appearance && appearance->isDark();
}

bool reduceMotion(const DesktopAppearance *appearance)
{
    return appearance && appearance->reduceMotion();
}

QColor ink(bool dark)
{
    return dark ? Palette::inkDark() : Palette::inkLight();
}

QColor secondaryInk(bool dark)
{
    return dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
}

QColor accent(bool dark)
{
    return dark ? Palette::accentDark() : Palette::accentLight();
}

QColor filledButton()
{
    return QColor(167, 102, 44);
}

QColor errorInk(bool dark)
{
    return dark ? Palette::destructiveRedOnDark() : QColor(202, 74, 52);
}

QColor recessedFill(bool dark)
{
    return dark ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 13);
}

QColor hairline(bool dark)
{
    return dark ? QColor(255, 255, 255, 23) : QColor(0, 0, 0, 20);
}

QColor sheetBackground(bool dark)
{
    return dark ? Palette::contentBackgroundDark() : Palette::contentBackgroundLight();
}

} // namespace CommunityStyle
