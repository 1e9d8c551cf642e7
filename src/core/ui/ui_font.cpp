/*
 * Builds fonts from a size in layout pixels, set either as whole pixels or as points that follow
 * the logical dpi.
 */
#include "core/ui/ui_font.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>

namespace UiFont {

QFont pixels(double px, QFont::Weight weight, bool monospace, double tracking)
{
    QFont f = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Qt rejects a pixel size of zero or less, so 0.4, which rounds to 0, becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(weight);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

QFont logical(double px, QFont::Weight weight, bool monospace, double tracking)
{
    QFont f = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // 72 points over 96 pixels is 0.75: 13 px gives 9.75 pt.
    f.setPointSizeF(px * 0.75);
    f.setWeight(weight);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

} // namespace UiFont
