/*
 * Turns the test's key presses into key events while started, and keeps the set of held keys
 * whether started or not.
 */
#include "fake_key_event_source.h"

bool FakeKeyEventSource::start(Hotkey key)
{
    ++m_starts;
    m_lastKey = key;
    // A refused start still counts, and also ends a run already under way.
    m_running = m_reason.isEmpty();
    return m_running;
}

void FakeKeyEventSource::press(int keyCode)
{
    m_held.insert(keyCode);
    if (m_running)
        emit keyEvent(keyCode, Action::press);
}

void FakeKeyEventSource::repeat(int keyCode)
{
    if (m_running)
        emit keyEvent(keyCode, Action::repeat);
}

void FakeKeyEventSource::release(int keyCode)
{
    m_held.remove(keyCode);
    if (m_running)
        emit keyEvent(keyCode, Action::release);
}

void FakeKeyEventSource::setHeldSilently(int keyCode, bool held)
{
    if (held)
        m_held.insert(keyCode);
    else
        m_held.remove(keyCode);
}
