#include "shell/ui/notification_hud_panel.h"

#include "platform/desktop_notifier.h"
#include "shell/ui/hud_view.h"

NotificationHudPanel::NotificationHudPanel(std::unique_ptr<DesktopNotifier> notifier)
    : m_notifier(std::move(notifier))
{
}

NotificationHudPanel::~NotificationHudPanel() = default;

void NotificationHudPanel::place(const HUDControllerState &state, int)
{
    // The pill's spoken words are the ones that stand without its drawing.
    const QString text = HUDView::accessibilityAnnouncement(state);
    if (text.isEmpty() || text == m_shown)
        return;
    m_shown = text;
    m_notifier->show(text);
}

void NotificationHudPanel::fadeOut(std::function<void()> completion)
{
    if (completion)
        completion();
}

void NotificationHudPanel::withdraw()
{
    m_shown.clear();
    m_notifier->close();
}
