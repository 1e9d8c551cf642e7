/*
 * Turns pill states into notification text: place() sends a state's words, tell() adds a notice to
 * them, and withdraw() resets both strings.
 */
#include "shell/ui/notification_hud_panel.h"

#include "dictation/ui/hud_view.h"
#include "platform/desktop_notifier.h"

NotificationHUDPanel::NotificationHUDPanel(std::unique_ptr<DesktopNotifier> notifier)
    : m_notifier(std::move(notifier))
{
}

NotificationHUDPanel::~NotificationHUDPanel() = default;

void NotificationHUDPanel::place(const HUDControllerState &state, int)
{
    // The pill's spoken words are the ones that stand without its drawing.
    const QString text = HUDPresentation::accessibilityAnnouncement(state);
    // Repeated words send nothing, so a notice already added stays in place.
    if (text.isEmpty() || text == m_shown)
        return;
    m_shown = text;
    m_sentText = text;
    m_notifier->show(text);
}

void NotificationHUDPanel::tell(const QString &notice)
{
    m_sentText = m_shown.isEmpty() ? notice : m_shown + QLatin1Char(' ') + notice + QLatin1Char('.');
    m_notifier->show(m_sentText);
}

void NotificationHUDPanel::fadeOut(std::function<void()> completion)
{
    // There is no fade to wait for, so the completion runs before this returns.
    if (completion)
        completion();
}

void NotificationHUDPanel::withdraw()
{
    // Once cleared, the same words can be sent again by the next place().
    m_shown.clear();
    m_sentText.clear();
    m_notifier->close();
}
