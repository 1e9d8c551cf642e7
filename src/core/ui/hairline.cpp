/*
 * Draws a one-pixel rule whose look-based colour is resolved at each paint, so a repaint after a
 * scheme change is enough.
 */
#include "core/ui/hairline.h"

#include "core/ui/look.h"

#include <QPainter>

Hairline::Hairline(QColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Hairline::Hairline(int inset, QWidget *parent)
    : QWidget(parent)
    , m_inset(inset)
{
    setFixedHeight(1);
}

Hairline *Hairline::faint(int inset, QWidget *parent)
{
    return new Hairline(inset, parent);
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // With a width of 200 and an inset of 16 this fills 168 px from x = 16.
    painter.fillRect(QRect(m_inset, 0, width() - 2 * m_inset, 1), m_color ? *m_color : Look::at(this).faintHairline);
}
