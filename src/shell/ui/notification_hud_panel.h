#pragma once

#include "dictation/hud/hud_panel.h"

#include <QString>

#include <memory>

class DesktopNotifier;

// The status pill where no window of ours may appear without taking the focus (GNOME: mutter
// activates every new window): what the pill would say goes to the desktop's notifications
// instead, one notification replaced as the take moves on and closed when the pill would hide.
class NotificationHUDPanel final : public HUDPanel {
public:
    explicit NotificationHUDPanel(std::unique_ptr<DesktopNotifier> notifier);
    ~NotificationHUDPanel() override;

    void place(const HUDControllerState &state, int width) override;
    void setClickThrough(bool) override {}
    void raiseWithoutActivating() override {}
    void animateIn(const HUDControllerState &) override {}
    // Notifications come and go as the desktop animates them.
    bool reduceMotion() const override { return true; }
    void fadeOut(std::function<void()> completion) override;
    void withdraw() override;
    // Added to the notice of the state shown, which the next state replaces.
    void tell(const QString &notice) override;

    // What the notification says now; empty while none is shown.
    QString shownText() const { return m_sentText; }
    DesktopNotifier &notifier() const { return *m_notifier; }

private:
    std::unique_ptr<DesktopNotifier> m_notifier;
    QString m_shown; // the state's words
    QString m_sentText; // what the notification says: the state's words and a notice told
};
