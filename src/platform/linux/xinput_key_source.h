#pragma once

#include "platform/key_event_source.h"

class QSocketNotifier;
using Display = struct _XDisplay;

// Raw key events of every keyboard, seen on the X root window through XInput 2. Listen-only:
// nothing is grabbed, so every key still reaches the focused application.
class XInputKeySource final : public KeyEventSource {
    Q_OBJECT

public:
    using KeyEventSource::KeyEventSource;
    ~XInputKeySource() override;

    bool start(Hotkey key) override;
    void stop() override;
    std::optional<bool> isKeyDown(int keyCode) const override;
    QString unavailableReason() const override { return m_reason; }
    QString mechanismName() const override { return QStringLiteral("XInput 2"); }
    std::optional<unsigned long> eventTime() const override { return m_eventTime; }

private:
    void readEvents();

    Display *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_opcode = 0;
    QString m_reason;
    std::optional<unsigned long> m_eventTime;
};
