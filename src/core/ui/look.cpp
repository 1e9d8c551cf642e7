/*
 * Builds the colour set of a scheme and finds which scheme a widget is in. The scheme is a dynamic
 * property on a root widget; a lookup climbs the parents to the nearest one that carries it and
 * returns a fresh set by value. Nothing is cached, so a new mark counts from the next lookup, and
 * a set kept from before still holds the old colours.
 */
#include "core/ui/look.h"

#include "core/ui/palette.h"

#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *darkProperty = "lookDark";

} // namespace

Look Look::of(bool dark)
{
    Look look;
    look.dark = dark;
    look.ink = dark ? Palette::inkDark() : Palette::inkLight();
    look.secondaryInk = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    look.secondaryInkOnTint = dark ? Palette::secondaryInkDark() : QColor(102, 96, 84);
    look.tertiaryInk = dark ? QColor(153, 146, 131) : QColor(116, 110, 96);
    look.accent = dark ? Palette::accentDark() : Palette::accentLight();
    look.onAccent = dark ? QColor(26, 21, 8) : QColor(Qt::white);
    look.filledButton = QColor(167, 102, 44);
    look.positive = dark ? Palette::positiveDark() : Palette::positiveLight();
    look.destructive = Palette::destructiveRed();
    look.errorInk = dark ? Palette::destructiveRedOnDark() : QColor(202, 74, 52);
    // Alpha runs from 0 to 255 here: 0.09 * 255 = 22.95 gives 23, and 0.08 * 255 = 20.4 gives 20.
    look.hairline = dark ? QColor(255, 255, 255, qRound(0.09 * 255)) : QColor(0, 0, 0, qRound(0.08 * 255));
    look.faintHairline = dark ? QColor::fromRgbF(1, 1, 1, 0.07f) : QColor::fromRgbF(0, 0, 0, 0.07f);
    look.quietFill = dark ? QColor(255, 255, 255, qRound(0.06 * 255)) : QColor(0, 0, 0, qRound(0.05 * 255));
    look.faintFill = dark ? QColor::fromRgbF(1, 1, 1, 0.04f) : QColor::fromRgbF(0, 0, 0, 0.035f);
    look.cardFill = dark ? Palette::cardFillDark() : Palette::cardFillLight();
    look.sidebarBackground = dark ? Palette::sidebarBackgroundDark() : Palette::sidebarBackgroundLight();
    look.contentBackground = dark ? Palette::contentBackgroundDark() : Palette::contentBackgroundLight();
    return look;
}

void Look::mark(QWidget *root, bool dark)
{
    root->setProperty(darkProperty, dark);
}

bool Look::isDark(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant dark = w->property(darkProperty);
        // Invalid means no mark on this widget; a stored false is valid, so a light mark ends the
        // climb even below a dark one.
        if (dark.isValid())
            return dark.toBool();
    }
    return false;
}

Look Look::at(const QWidget *widget)
{
    return of(isDark(widget));
}
