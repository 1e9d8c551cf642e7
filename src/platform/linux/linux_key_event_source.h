#pragma once

#include "platform/key_event_source.h"

class EvdevKeySource;
class XInputKeySource;

// The keyboard of this desktop: XInput 2 raw events in an X11 session; the keyboards in
// /dev/input for keys X11 cannot see (Fn) and for sessions without X11.
class LinuxKeyEventSource final : public KeyEventSource {
    Q_OBJECT

public:
    explicit LinuxKeyEventSource(QObject *parent = nullptr);
    ~LinuxKeyEventSource() override;

    bool start(Hotkey key) override;
    void stop() override;
    std::optional<bool> isKeyDown(int keyCode) const override;
    QString unavailableReason() const override { return m_reason; }
    QString mechanismName() const override;
    std::optional<unsigned long> eventTime() const override;

private:
    XInputKeySource *m_x11;
    EvdevKeySource *m_evdev;
    KeyEventSource *m_active = nullptr;
    QString m_reason;
};
