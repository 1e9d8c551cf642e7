/*
 * Gives a push button the style sheet of its kind, and a focus ring on the first call. Calling
 * style again replaces the sheet, which is how a scheme change is applied, while a property on the
 * button keeps the ring from being attached twice.
 */
#include "core/ui/app_buttons.h"

#include "core/ui/app_scheme.h"
#include "core/ui/app_style.h"
#include "core/ui/focus_ring.h"
#include "core/ui/palette.h"

#include <QPushButton>

namespace {

QString css(const QColor &color)
{
    // Alpha is written as a fraction with three decimals: an alpha of 20 out of 255 becomes 0.078.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

namespace AppButtons {

void style(QPushButton *button, Kind kind, bool dark)
{
    // White reads at 5:1 or better on the light accent and on the destructive red, in either scheme.
    const QColor fill = kind == Kind::destructive ? Palette::destructiveRed() : Palette::accentLight();
    QColor faded = fill;
    faded.setAlphaF(0.45f);
    switch (kind) {
    case Kind::primary:
    case Kind::destructive:
        // Both filled kinds ignore `dark`; they differ only in the fill, from which the pressed
        // and disabled shades are derived.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                           " padding: 6px 14px; font-weight: 600; }"
                           " QPushButton:pressed { background: %2; }"
                           " QPushButton:disabled { background: %3; color: rgba(255, 255, 255, 0.75); }")
                .arg(css(fill), css(fill.darker(115)), css(faded)));
        break;
    case Kind::quiet: {
        const QColor ink = dark ? Palette::inkDark() : Palette::inkLight();
        // The padding is one pixel less than on filled buttons because the border adds one, so
        // both kinds take up the same space around their text.
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                             " border-radius: 8px; padding: 5px 13px; }"
                                             " QPushButton:pressed { background: %3; }")
                                  .arg(css(ink), css(AppStyle::boundary(AppScheme::palette(dark))),
                                       css(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 15))));
        break;
    }
    }
    button->setCursor(Qt::PointingHandCursor);
    if (!button->property("appButtonRing").toBool()) {
        button->setProperty("appButtonRing", true);
        FocusRing::attach(
            button, [kind] { return kind == Kind::destructive ? Palette::destructiveRed() : Palette::accentMid(); }, 8);
    }
}

} // namespace AppButtons
