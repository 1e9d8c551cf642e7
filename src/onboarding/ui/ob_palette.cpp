/*
 * Maps the shared look to the onboarding's colours and applies them to labels. A scheme gives the
 * eight colours, a widget gives the scheme, and role turns a name into one of the eight or into a
 * status colour. applyRoles reads the role name stored on a label and writes the colour into its
 * palette, so it has to run again when the scheme or a role changes.
 */
#include "onboarding/ui/ob_palette.h"

#include "core/ui/look.h"
#include "core/ui/palette.h"

#include <QLabel>
#include <QWidget>

OBPalette OBPalette::forScheme(bool dark)
{
    const Look look = Look::of(dark);
    // The values are matched to the members by position, and all are colours, so a swap would
    // still compile.
    return {look.contentBackground, look.faintFill,   look.faintHairline, look.ink,
            look.secondaryInk,      look.tertiaryInk, look.accent,        look.onAccent};
}

bool OBPalette::isDark(const QWidget *widget)
{
    return Look::isDark(widget);
}

OBPalette OBPalette::of(const QWidget *widget)
{
    return forScheme(isDark(widget));
}

QColor OBPalette::role(const QString &name) const
{
    if (name == QLatin1String("ink"))
        return ink;
    if (name == QLatin1String("ink2"))
        return ink2;
    if (name == QLatin1String("ink3"))
        return ink3;
    if (name == QLatin1String("accent"))
        return accent;
    if (name == QLatin1String("onAccent"))
        return onAccent;
    // The light green reads too faintly as text on the light window.
    if (name == QLatin1String("positive"))
        return ink == Palette::inkDark() ? Palette::positiveDark() : Palette::positiveLight();
    if (name == QLatin1String("alert"))
        return Palette::alertRed();
    if (name == QLatin1String("accentMid"))
        return Palette::accentMid();
    // The struct keeps no scheme flag; comparing ink with the dark ink tells the schemes apart.
    if (name == QLatin1String("neutral"))
        return ink == Palette::inkDark() ? Palette::neutralDark() : Palette::neutralLight();
    // The same hue darkened on the light card, where the pale tone could not be read.
    if (name == QLatin1String("failure"))
        return ink == Palette::inkDark() ? QColor(201, 195, 180) : QColor(119, 109, 85);
    // An unknown or empty name falls back to ink.
    return ink;
}

void OB::applyRoles(QWidget *root)
{
    const OBPalette palette = OBPalette::of(root);
    const auto labels = root->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        const QVariant role = label->property("obRole");
        if (!role.isValid())
            continue;
        QPalette p = label->palette();
        QColor color = palette.role(role.toString());
        const QVariant opacity = label->property("obOpacity");
        // The opacity replaces the role colour's own alpha, so repeated calls do not fade the
        // label further.
        if (opacity.isValid())
            color.setAlphaF(float(opacity.toDouble()));
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::Text, color);
        label->setPalette(p);
    }
    root->update();
    for (QWidget *child : root->findChildren<QWidget *>())
        child->update();
}
