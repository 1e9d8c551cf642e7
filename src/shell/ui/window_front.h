#pragma once

#include <QByteArray>

class QWidget;

namespace WindowFront {

// Shows, raises and activates a window, out of the minimised state too: without a taskbar a
// minimised window could not be found again. `activationToken`: the one the desktop gave a
// launch the user just made (a second start), which a Wayland compositor asks for before it
// lets a window come to the front.
void bringToFront(QWidget *window, const QByteArray &activationToken = {});

} // namespace WindowFront
