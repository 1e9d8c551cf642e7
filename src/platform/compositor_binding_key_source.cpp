/*
 * Turns press, release and toggle commands from the channel into key events for one configured
 * key. Commands arriving before start or after stop are dropped. The held state is kept between
 * commands, because a toggle means the opposite of it.
 */
#include "platform/compositor_binding_key_source.h"

CompositorBindingKeySource::CompositorBindingKeySource(DictationCommandChannel &channel, QObject *parent)
    : KeyEventSource(parent)
{
    connect(&channel, &DictationCommandChannel::received, this, &CompositorBindingKeySource::handle);
}

bool CompositorBindingKeySource::start(Hotkey key)
{
    m_keyCode = hotkeyKeyCode(key);
    m_down = false;
    m_toggledDown = false;
    m_running = true;
    return true;
}

void CompositorBindingKeySource::stop()
{
    m_running = false;
    m_down = false;
    m_toggledDown = false;
}

bool CompositorBindingKeySource::releaseLatchedKey()
{
    // Only a key held by a toggle is let go here. No release event is emitted; the state is merely
    // cleared, so the next toggle counts as a press.
    if (!m_running || !m_down || !m_toggledDown)
        return false;
    m_down = false;
    m_toggledDown = false;
    return true;
}

std::optional<bool> CompositorBindingKeySource::isKeyDown(int keyCode) const
{
    if (!m_running || keyCode != m_keyCode)
        return std::nullopt;
    return m_down;
}

void CompositorBindingKeySource::handle(DictationCommand command)
{
    if (!m_running)
        return;
    bool down = m_down;
    switch (command) {
    case DictationCommand::press:
        down = true;
        break;
    case DictationCommand::release:
        down = false;
        break;
    case DictationCommand::toggle:
        down = !m_down;
        break;
    }
    // A repeated press (a binding without --no-repeat) is the held key repeating.
    if (down == m_down) {
        if (down)
            emit keyEvent(m_keyCode, Action::repeat);
        return;
    }
    m_down = down;
    // A toggle that ends a plain press leaves this false, since down is false by then.
    m_toggledDown = down && command == DictationCommand::toggle;
    emit keyEvent(m_keyCode, down ? Action::press : Action::release);
}
