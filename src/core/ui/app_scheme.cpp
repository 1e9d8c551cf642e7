#include "core/ui/app_scheme.h"

#include "core/ui/app_style.h"
#include "core/ui/palette.h"

#include <QApplication>
#include <QStyle>

namespace {

QColor mixed(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

} // namespace

namespace AppScheme {

void apply(bool dark)
{
    // Native styles of some desktops draw from their own theme and ignore the palette; this one
    // (Fusion with visible control boundaries) draws every control, popup and dialog from it.
    if (!qobject_cast<AppStyle *>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
    QApplication::setPalette(AppScheme::palette(dark));
    QApplication::setPalette(AppScheme::menuPalette(dark), "QMenu");
}


QPalette palette(bool dark)
{
    const QColor window = dark ? Palette::contentBackgroundDark() : Palette::contentBackgroundLight();
    const QColor ink = dark ? Palette::inkDark() : Palette::inkLight();
    const QColor secondary = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    // Fields and lists sit a step above the window in dark, on white in light.
    const QColor base = dark ? Palette::cardFillDark().lighter(125) : Palette::cardFillLight();
    const QColor button = dark ? Palette::cardFillDark().lighter(150) : QColor(243, 241, 236);
    // Half-way to the ground: plainly disabled, still legible.
    const QColor disabledInk = mixed(ink, window, 0.5);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? base.lighter(112) : QColor(246, 244, 239));
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, ink);
    p.setColor(QPalette::BrightText, dark ? Qt::white : Qt::black);
    // The light accent carries white text at 5.2:1 on either ground.
    p.setColor(QPalette::Highlight, Palette::accentLight());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, dark ? Palette::accentDark() : Palette::accentLight());
    p.setColor(QPalette::LinkVisited, dark ? Palette::accentDark() : Palette::accentLight());
    p.setColor(QPalette::ToolTipBase, dark ? base.lighter(115) : QColor(255, 253, 247));
    p.setColor(QPalette::ToolTipText, ink);
    p.setColor(QPalette::Light, dark ? button.lighter(130) : Qt::white);
    p.setColor(QPalette::Midlight, dark ? button.lighter(115) : QColor(248, 246, 242));
    p.setColor(QPalette::Mid, dark ? button.darker(120) : QColor(204, 200, 191));
    p.setColor(QPalette::Dark, dark ? button.darker(150) : QColor(160, 155, 145));
    p.setColor(QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(118, 112, 100));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledInk);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabledInk);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, mixed(Palette::accentLight(), window, 0.5));
    p.setColor(QPalette::Inactive, QPalette::Highlight, Palette::accentLight());
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    return p;
}

QPalette menuPalette(bool dark)
{
    QPalette p = palette(dark);
    // A menu's disabled entries are mostly its status lines ("Ready", "Hold Right Ctrl to
    // dictate", why a choice is missing): read, not clicked. They are drawn in the secondary ink,
    // fainter than the entries but readable (4.5:1 and more on the menu's ground).
    const QColor secondary = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, secondary);
    return p;
}

bool isDark()
{
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace AppScheme
