#pragma once

class QWidget;

namespace WindowFront {

// Shows, raises and activates a window, out of the minimised state too: without a taskbar a
// minimised window could not be found again.
void bringToFront(QWidget *window);

} // namespace WindowFront
