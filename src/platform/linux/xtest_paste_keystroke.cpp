#include "platform/linux/xtest_paste_keystroke.h"

#include "platform/linux/x11_connection.h"

#include <QElapsedTimer>
#include <QThread>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>

namespace {

// Keys that would turn Ctrl+V into another shortcut while held: Shift, Alt, Super, AltGr.
bool otherModifierHeld(Display *display)
{
    static const KeySym modifiers[] = {XK_Shift_L, XK_Shift_R, XK_Alt_L,  XK_Alt_R,           XK_Super_L,
                                       XK_Super_R, XK_Meta_L,  XK_Meta_R, XK_ISO_Level3_Shift};
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym sym : modifiers) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            return true;
    }
    return false;
}

} // namespace

bool xtestPasteKeystroke(PasteShortcut shortcut)
{
    Display *display = threadX11Display();
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    // The push-to-talk key may still be held (a take ended by its time limit): wait briefly for
    // it, since Alt or Super with Ctrl+V is another shortcut.
    QElapsedTimer waited;
    waited.start();
    while (otherModifierHeld(display) && waited.elapsed() < 500)
        QThread::msleep(20);
    if (otherModifierHeld(display))
        return false;

    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    KeyCode v = XKeysymToKeycode(display, XK_v);
    if (!v)
        v = 55; // the V key under the evdev keymap, for layouts without a Latin v
    if (!control || (shortcut == PasteShortcut::ctrlShiftV && !shift))
        return false;
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    if (shortcut == PasteShortcut::ctrlShiftV)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    if (shortcut == PasteShortcut::ctrlShiftV)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    return true;
}
