#pragma once

class QWidget;

namespace WindowPlacement {

// Brings a shown top-level window, frame included, inside its screen's available geometry: a
// minimum taller or wider than the screen gives way to it, the size shrinks to fit, and the
// window moves in from any edge it crosses.
void keepInsideScreen(QWidget *window);

// keepInsideScreen now and once more when the window manager has framed the window.
void keepInsideScreenOnceFramed(QWidget *window);

} // namespace WindowPlacement
