#pragma once

#include "platform/key_event_source.h"

#include <QSet>

// A keyboard for logic tests: the test presses and releases keys by input event code.
class FakeKeyEventSource final : public KeyEventSource {
    Q_OBJECT

public:
    using KeyEventSource::KeyEventSource;

    bool start(Hotkey key) override;
    void stop() override { m_running = false; }
    std::optional<bool> isKeyDown(int keyCode) const override { return m_held.contains(keyCode); }
    QString unavailableReason() const override { return m_reason; }

    // Makes the next starts fail with this reason (empty: they succeed).
    void refuseStarts(const QString &reason) { m_reason = reason; }

    void press(int keyCode);
    void repeat(int keyCode);
    void release(int keyCode);
    // Changes the held state without an event, as when an event was missed.
    void setHeldSilently(int keyCode, bool held);

    bool isRunning() const { return m_running; }
    int startCount() const { return m_starts; }
    Hotkey lastStartedKey() const { return m_lastKey; }

private:
    bool m_running = false;
    int m_starts = 0;
    Hotkey m_lastKey = Hotkey::rightControl;
    QString m_reason;
    QSet<int> m_held;
};
