#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

class QWidget;

// The text a widget paints itself, each run as its paint engine receives it: what, in which font
// and colour, and where. Rich-text labels and controls drawn by hand paint their words in colours
// of their own that no palette tells; these runs are what the layout audit measures for them.
namespace PaintedText {

struct Run {
    QString text;
    QFont font;
    // The pen's colour with the painter's opacity folded into its alpha.
    QColor color;
    // In the widget's coordinates.
    QRectF rect;
};

// Paints `widget` alone (no children, no background) into a recorder and returns its text runs.
QList<Run> of(QWidget *widget);

} // namespace PaintedText
