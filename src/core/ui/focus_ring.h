#pragma once

#include <QColor>

#include <functional>

class QWidget;

// A ring around a control while it holds the keyboard focus, for the flat, stylesheet-drawn
// buttons whose styles leave no focus frame. The ring is drawn just outside the control, so it
// neither covers the control's text nor changes its size, and only for focus that came from the
// keyboard: a click does not draw it. While the control holds the focus, the style draws no focus
// box of its own inside it.
namespace FocusRing {

// `color` is asked each time the ring is drawn, so it follows a change of appearance;
// `radius` is the control's own corner radius, which the ring follows 3 px further out.
void attach(QWidget *control, std::function<QColor()> color, double radius = 6);
void attach(QWidget *control, const QColor &color, double radius = 6);

} // namespace FocusRing
