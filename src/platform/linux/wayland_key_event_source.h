#pragma once

#include "platform/key_event_source.h"

#include <memory>

class CompositorBindingKeySource;

// The push-to-talk key in a Wayland session: the commands of the compositor's key bindings
// (`vantelo-dictation-step`), always, and besides them one watcher where the desktop has one (the
// GlobalShortcuts portal, or the keyboards in /dev/input).
class WaylandKeyEventSource final : public KeyEventSource {
    Q_OBJECT

public:
    explicit WaylandKeyEventSource(std::unique_ptr<KeyEventSource> watcher, QObject *parent = nullptr);
    ~WaylandKeyEventSource() override;

    bool start(Hotkey key) override;
    void stop() override;
    std::optional<bool> isKeyDown(int keyCode) const override;
    bool releaseLatchedKey() override;
    // The watcher's trouble, until a key binding has sent a step: then the way in works.
    QString unavailableReason() const override;
    QString mechanismName() const override;

private:
    std::unique_ptr<KeyEventSource> m_watcher;
    CompositorBindingKeySource *m_bindings;
    bool m_watching = false;
    bool m_stepArrived = false;
    QString m_lastMechanism; // of the event being reported
};
