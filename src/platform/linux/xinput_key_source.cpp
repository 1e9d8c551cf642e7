#include "platform/linux/xinput_key_source.h"

#include "platform/linux/x11_connection.h"

#include <QSocketNotifier>

#include <X11/extensions/XInput2.h>
#include <X11/Xlib.h>

// X11 key codes are Linux input event codes plus 8 under the evdev keymap.
static constexpr int x11Offset = 8;

XInputKeySource::~XInputKeySource()
{
    stop();
}

bool XInputKeySource::start(Hotkey key)
{
    stop();
    if (hotkeyX11KeyCode(key) == 0) {
        m_reason = tr("The Fn key is handled inside the keyboard and never reaches X11. Choose another "
                      "push-to-talk key, such as Right Ctrl.");
        return false;
    }
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        m_reason = tr("Vantelo cannot reach the X server, so it cannot watch the push-to-talk key.");
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        stop();
        m_reason = tr("This X server lacks XInput 2.1, so Vantelo cannot watch the push-to-talk key.");
        return false;
    }

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    // Listening starts when the server has taken the selection, not when the request left.
    XSync(m_display, False);

    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInputKeySource::readEvents);
    m_reason.clear();
    readEvents();
    return true;
}

void XInputKeySource::stop()
{
    // A stop may come from a receiver of keyEvent, inside the notifier's own signal.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = nullptr;
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

void XInputKeySource::readEvents()
{
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(m_display, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            const int code = raw->detail - x11Offset;
            Action action = Action::release;
            if (cookie->evtype == XI_RawKeyPress)
                action = (raw->flags & XIKeyRepeat) ? Action::repeat : Action::press;
            // The server's time of the key, however late this thread reads it: whoever asks what
            // was in front at the press compares it with the window manager's changes.
            const unsigned long time = raw->time;
            XFreeEventData(m_display, cookie);
            m_eventTime = time;
            emit keyEvent(code, action);
            m_eventTime.reset();
            continue;
        }
        XFreeEventData(m_display, cookie);
    }
}

std::optional<bool> XInputKeySource::isKeyDown(int keyCode) const
{
    Display *display = m_display ? m_display : threadX11Display();
    const int x11Code = keyCode + x11Offset;
    if (!display || x11Code <= 0 || x11Code > 255)
        return std::nullopt;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[x11Code / 8] & (1 << (x11Code % 8))) != 0;
}
