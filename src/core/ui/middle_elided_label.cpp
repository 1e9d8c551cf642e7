/*
 * Paints the label's text itself, elided to the current width, while text() keeps the full string.
 */
#include "core/ui/middle_elided_label.h"

#include <QPainter>

MiddleElidedLabel::MiddleElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setProperty("elidesText", true);
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // A zero minimum width lets a layout make the label narrower than its text.
    return {0, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}
