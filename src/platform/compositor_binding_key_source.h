#pragma once

#include "platform/dictation_command.h"
#include "platform/key_event_source.h"

// The push-to-talk key as the compositor's own key bindings report it: `vantelo-dictation-step
// press` and `release` (sway and Hyprland bind both edges), or `toggle` where a desktop's
// custom shortcuts only run a command on the press (GNOME, KDE). The commands stand for the
// configured key, so a binding on any key works. Main thread only.
class CompositorBindingKeySource final : public KeyEventSource {
    Q_OBJECT

public:
    explicit CompositorBindingKeySource(DictationCommandChannel &channel = DictationCommandChannel::shared(),
                                        QObject *parent = nullptr);

    bool start(Hotkey key) override;
    void stop() override;
    std::optional<bool> isKeyDown(int keyCode) const override;
    bool releaseLatchedKey() override;
    QString unavailableReason() const override { return {}; }
    QString mechanismName() const override { return QStringLiteral("compositor key binding"); }

    bool isRunning() const { return m_running; }

private:
    void handle(DictationCommand command);

    bool m_running = false;
    bool m_down = false;
    bool m_toggledDown = false; // down since a toggle, not a press
    int m_keyCode = 0;
};
