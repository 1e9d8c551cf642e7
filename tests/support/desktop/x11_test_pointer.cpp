/*
 * Sends pointer motion and button events through XTest, waiting after each until the server has
 * processed it.
 */
#include "x11_test_pointer.h"

#include "platform/linux/x11_connection.h"

#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>

bool X11TestPointer::moveTo(QPoint position)
{
    Display *display = threadX11Display();
    if (!display)
        return false;
    // Screen -1 stands for the screen the pointer is on.
    XTestFakeMotionEvent(display, -1, position.x(), position.y(), CurrentTime);
    XSync(display, False);
    return true;
}

bool X11TestPointer::click(QPoint position, int button)
{
    Display *display = threadX11Display();
    // Button events carry no position, so the pointer must be there first.
    if (!display || !moveTo(position))
        return false;
    XTestFakeButtonEvent(display, unsigned(button), True, CurrentTime);
    XSync(display, False);
    XTestFakeButtonEvent(display, unsigned(button), False, CurrentTime);
    XSync(display, False);
    return true;
}
