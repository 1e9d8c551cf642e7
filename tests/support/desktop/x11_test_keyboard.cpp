/*
 * Sends key events through XTest; press() and release() differ only in the flag they give send(),
 * and a key stays down until its release is sent.
 */
#include "x11_test_keyboard.h"

#include "platform/linux/x11_connection.h"

#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>

namespace {

bool send(int code, bool down)
{
    Display *display = threadX11Display();
    if (!display)
        return false;
    XTestFakeKeyEvent(display, unsigned(code), down ? True : False, CurrentTime);
    // Returns once the server has processed the event.
    XSync(display, False);
    return true;
}

} // namespace

bool X11TestKeyboard::press(int x11KeyCode)
{
    return send(x11KeyCode, true);
}

bool X11TestKeyboard::release(int x11KeyCode)
{
    return send(x11KeyCode, false);
}
