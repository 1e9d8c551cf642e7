#pragma once

#include <QColor>
#include <QString>

// A colour at a share of its opacity (0.5 of an opaque colour is half transparent).
QColor withAlpha(QColor color, double alpha);

// A colour as a style sheet spells it, with its opacity ("rgba(r,g,b,a)"), read back exactly.
QString styleSheetColor(const QColor &color);
