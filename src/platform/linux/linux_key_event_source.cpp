/*
 * Chooses between two key sources, X11 and the input devices, and forwards the signals of both as
 * its own. Starting tries X11 first, in an X11 session, then the devices; the one that starts
 * becomes the active source, to which the queries and stop are passed on. When neither starts, a
 * reason fitting the session and the key is kept for the user.
 */
#include "platform/linux/linux_key_event_source.h"

#include "platform/linux/evdev_key_source.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/xinput_key_source.h"

// Both sources exist from the start as children of this object, so Qt deletes them with it.
LinuxKeyEventSource::LinuxKeyEventSource(QObject *parent)
    : KeyEventSource(parent)
    , m_x11(new XInputKeySource(this))
    , m_evdev(new EvdevKeySource(QStringLiteral("/dev/input"), this))
{
    connect(m_x11, &KeyEventSource::keyEvent, this, &KeyEventSource::keyEvent);
    connect(m_evdev, &KeyEventSource::keyEvent, this, &KeyEventSource::keyEvent);
}

LinuxKeyEventSource::~LinuxKeyEventSource() = default;

bool LinuxKeyEventSource::start(Hotkey key)
{
    stop();
    const bool x11 = isX11Session();
    // A key without an X11 key code goes straight to the input devices.
    if (x11 && hotkeyX11KeyCode(key) != 0) {
        if (m_x11->start(key)) {
            m_active = m_x11;
            m_reason.clear();
            return true;
        }
        // Kept in case the devices fail too: when none of them can be read, this reason stands
        // unless a more specific one below applies.
        m_reason = m_x11->unavailableReason();
    }
    if (m_evdev->start(key)) {
        m_active = m_evdev;
        m_reason.clear();
        return true;
    }
    const bool readable = EvdevKeySource::anyReadableDevice();
    // Readability decides who explains the failure. If some device could be read, the device
    // source knows better why the key is missing, so its reason replaces the one from X11.
    if (!x11 && !readable)
        m_reason = tr("This Wayland session does not let applications watch a key. Push-to-talk needs an X11 "
                      "session, or read access to the keyboards in /dev/input (add your user to the \"input\" "
                      "group and log in again).");
    else if (x11 && key == Hotkey::fn && !readable)
        m_reason = tr("The Fn key is handled inside the keyboard and never reaches X11. Choose another "
                      "push-to-talk key, such as Right Ctrl.");
    else if (readable || m_reason.isEmpty())
        m_reason = m_evdev->unavailableReason();
    return false;
}

void LinuxKeyEventSource::stop()
{
    if (m_active)
        m_active->stop();
    // Cleared so that later queries report no source and no key state, and a second stop does
    // nothing.
    m_active = nullptr;
}

std::optional<bool> LinuxKeyEventSource::isKeyDown(int keyCode) const
{
    return m_active ? m_active->isKeyDown(keyCode) : std::nullopt;
}

QString LinuxKeyEventSource::mechanismName() const
{
    return m_active ? m_active->mechanismName() : QStringLiteral("none");
}

std::optional<unsigned long> LinuxKeyEventSource::eventTime() const
{
    return m_active ? m_active->eventTime() : std::nullopt;
}
