#include "core/ui/color_values.h"

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QString styleSheetColor(const QColor &color)
{
    // Style sheets read the opacity as a fraction of 255 steps and cut it to a whole step: half a
    // step above the colour's own comes back exact (a whole number there would read 1 as opaque).
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number((color.alpha() + 0.5) / 255.0, 'f', 6));
}
