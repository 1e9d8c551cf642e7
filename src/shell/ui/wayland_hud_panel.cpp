#include "shell/ui/wayland_hud_panel.h"

#include "platform/desktop_appearance.h"
#include "platform/desktop_notifier.h"
#include "platform/overlay_surface.h"
#include "platform/platform_services.h"
#include "shell/ui/hud_panel_window.h"
#include "shell/ui/notification_hud_panel.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>

WaylandHudPanel::WaylandHudPanel(std::unique_ptr<HudPanelWindow> window, std::unique_ptr<OverlaySurface> surface)
    : m_window(std::move(window))
    , m_surface(std::move(surface))
{
    // Laid out and painted, never mapped.
    m_window->setAttribute(Qt::WA_DontShowOnScreen);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, &WaylandHudPanel::present);
}

WaylandHudPanel::~WaylandHudPanel() = default;

HudPanelFactory WaylandHudPanel::factory(DesktopAppearance *appearance, Clock &clock)
{
    if (PlatformServices::live().mechanisms.hud == DictationMechanisms::Hud::notification)
        return [](HUDModel &) -> std::unique_ptr<HudPanel> {
            return std::make_unique<NotificationHudPanel>(
                std::make_unique<DesktopNotifier>(QGuiApplication::applicationDisplayName(), QGuiApplication::desktopFileName()));
        };
    if (!PlatformServices::live().makeOverlaySurface)
        return HudPanelWindow::factory(appearance, clock);
    QPointer<DesktopAppearance> guarded(appearance);
    return [guarded, &clock](HUDModel &model) -> std::unique_ptr<HudPanel> {
        auto window = std::make_unique<HudPanelWindow>(model, guarded.data(), clock);
        auto surface = PlatformServices::live().makeOverlaySurface();
        if (!surface)
            return window;
        return std::make_unique<WaylandHudPanel>(std::move(window), std::move(surface));
    };
}

void WaylandHudPanel::place(const HUDControllerState &state, int width)
{
    m_window->place(state, width);
    present();
}

void WaylandHudPanel::setIgnoresMouseEvents(bool ignores)
{
    m_window->setIgnoresMouseEvents(ignores);
    m_surface->setAcceptsPointer(!ignores);
}

void WaylandHudPanel::orderFront()
{
    m_window->orderFront();
    present();
    m_frames.start();
}

void WaylandHudPanel::animateIn(const HUDControllerState &state)
{
    m_window->animateIn(state);
    present();
}

bool WaylandHudPanel::reduceMotion() const
{
    return m_window->reduceMotion();
}

void WaylandHudPanel::fadeOut(std::function<void()> completion)
{
    m_window->fadeOut(std::move(completion));
}

void WaylandHudPanel::orderOut()
{
    m_frames.stop();
    m_window->orderOut();
    m_surface->hide();
}

void WaylandHudPanel::present()
{
    if (!m_window->isVisible())
        return;
    const QRect rest = m_window->restingFrame();
    if (rest.isEmpty())
        return;
    // The same corner distances as the window would keep, with the slide's offset.
    QMargins margins;
    if (QScreen *screen = m_window->activeScreen()) {
        const QRect area = screen->availableGeometry();
        margins.setRight(area.x() + area.width() - (rest.x() + rest.width()));
        margins.setBottom(area.y() + area.height() - (rest.y() + rest.height()) - (m_window->y() - rest.y()));
    }
    if (!m_surface->show(rest.size(), margins))
        return;
    const qreal scale = m_window->activeScreen() ? m_window->activeScreen()->devicePixelRatio() : 1.0;
    QImage frame(rest.size() * scale, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(scale);
    frame.fill(Qt::transparent);
    {
        QPainter painter(&frame);
        painter.setOpacity(m_window->fade());
        m_window->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    m_surface->present(frame);
}
