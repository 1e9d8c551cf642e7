/*
 * Paints a pill window that is never mapped into an image and hands that image to an overlay
 * surface. Paint events of the window and its children are caught, their areas gathered, and one
 * queued present() paints them together; while the window slides or fades, a timer presents whole
 * frames instead. The wrapped window keeps layout, motion, opacity and visibility, and present()
 * reads them from it.
 */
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
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>

WaylandHUDPanel::WaylandHUDPanel(std::unique_ptr<HUDPanelWindow> window, std::unique_ptr<OverlaySurface> surface)
    : m_window(std::move(window))
    , m_surface(std::move(surface))
{
    // Laid out and painted, never mapped.
    m_window->setAttribute(Qt::WA_DontShowOnScreen);
    // Qt still paints the unmapped window where it changes (the glyph's area each frame of its
    // animation, a text when it changes): each such paint asks for a frame of that area alone,
    // so a recording pill costs the waveform's few pixels per frame, not a whole pill.
    m_window->installEventFilter(this);
    // An event filter sees only the events of the object it is installed on, and each child gets
    // its own paint events. Children have to exist by now to be followed.
    for (QWidget *child : m_window->findChildren<QWidget *>())
        child->installEventFilter(this);
    // In milliseconds, so about 60 frames a second.
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        if (!m_window->isMoving()) {
            m_frames.stop();
            return;
        }
        m_wholeFrame = true;
        present();
    });
}

// Defined here because the header only declares the window and surface types, and unique_ptr needs
// them complete to delete them.
WaylandHUDPanel::~WaylandHUDPanel() = default;

// The kind of panel is chosen now, but whether a surface can be had shows only when a panel is
// made: if none comes back, the window just built is returned as the panel itself.
HUDPanelFactory WaylandHUDPanel::factory(DesktopAppearance *appearance, Clock &clock)
{
    if (PlatformServices::live().mechanisms.hud == DictationMechanisms::HUD::notification)
        return [](HUDModel &) -> std::unique_ptr<HUDPanel> {
            return std::make_unique<NotificationHUDPanel>(std::make_unique<DesktopNotifier>(
                QGuiApplication::applicationDisplayName(), QGuiApplication::desktopFileName()));
        };
    if (!PlatformServices::live().makeOverlaySurface)
        return HUDPanelWindow::factory(appearance, clock);
    // The factory may outlive the appearance object and then passes null. The clock is held by
    // reference and must outlive the factory.
    QPointer<DesktopAppearance> guarded(appearance);
    return [guarded, &clock](HUDModel &model) -> std::unique_ptr<HUDPanel> {
        auto window = std::make_unique<HUDPanelWindow>(model, guarded.data(), clock);
        auto surface = PlatformServices::live().makeOverlaySurface();
        if (!surface)
            return window;
        return std::make_unique<WaylandHUDPanel>(std::move(window), std::move(surface));
    };
}

bool WaylandHUDPanel::eventFilter(QObject *watched, QEvent *event)
{
    // render() in present() sends paint events through this same filter. They must reach the
    // widgets then, or the frame would stay empty.
    if (event->type() == QEvent::Paint && !m_rendering) {
        auto *widget = static_cast<QWidget *>(watched);
        // Moves a child's area into window coordinates: a child at (20, 10) that repaints its
        // top-left 5 × 5 pixels marks 5 × 5 pixels at (20, 10).
        const QPoint offset = widget == m_window.get() ? QPoint() : widget->mapTo(m_window.get(), QPoint());
        m_dirty += static_cast<QPaintEvent *>(event)->region().translated(offset);
        requestFrame(false);
        // The unmapped window's own backing store is never shown: only the frame is painted.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WaylandHUDPanel::requestFrame(bool whole)
{
    // A wish for a whole frame survives later partial requests until present() has used it.
    m_wholeFrame = m_wholeFrame || whole;
    if (m_framePending)
        return;
    m_framePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before presenting, so a change made during present() can queue another
            // frame.
            m_framePending = false;
            present();
        },
        Qt::QueuedConnection);
}

void WaylandHUDPanel::place(const HUDControllerState &state, int width)
{
    m_window->place(state, width);
    requestFrame(true);
}

void WaylandHUDPanel::setClickThrough(bool clickThrough)
{
    m_window->setClickThrough(clickThrough);
    m_surface->setAcceptsPointer(!clickThrough);
}

void WaylandHUDPanel::raiseWithoutActivating()
{
    m_window->raiseWithoutActivating();
    requestFrame(true);
}

void WaylandHUDPanel::animateIn(const HUDControllerState &state)
{
    m_window->animateIn(state);
    requestFrame(true);
    if (m_window->isMoving())
        m_frames.start();
}

bool WaylandHUDPanel::reduceMotion() const
{
    return m_window->reduceMotion();
}

void WaylandHUDPanel::fadeOut(std::function<void()> completion)
{
    m_window->fadeOut(std::move(completion));
    if (m_window->isMoving())
        m_frames.start();
}

void WaylandHUDPanel::tell(const QString &notice)
{
    m_window->tell(notice);
}

void WaylandHUDPanel::withdraw()
{
    m_frames.stop();
    m_window->withdraw();
    m_surface->hide();
    // Without an image the next present() allocates one and paints it in full, so nothing of the
    // previous pill remains.
    m_frame = QImage();
    m_dirty = QRegion();
    m_wholeFrame = true;
}

void WaylandHUDPanel::present()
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
        // With an area 1920 wide and a pill at x 1600, 300 wide, the right margin is 20. A window
        // 10 below its resting place gets a bottom margin smaller by 10.
        margins.setRight(area.x() + area.width() - (rest.x() + rest.width()));
        margins.setBottom(area.y() + area.height() - (rest.y() + rest.height()) - (m_window->y() - rest.y()));
    }
    if (!m_surface->show(rest.size(), margins)) {
        // The compositor has not configured the surface yet: once more a frame later.
        QTimer::singleShot(16, this, [this] { requestFrame(true); });
        return;
    }
    const qreal scale = m_window->activeScreen() ? m_window->activeScreen()->devicePixelRatio() : 1.0;
    const QSize pixels = rest.size() * scale;
    if (m_frame.size() != pixels || !qFuzzyCompare(m_frame.devicePixelRatio(), scale)) {
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels, so a partial paint would leave garbage around it.
        m_wholeFrame = true;
    }
    const QRegion area = m_wholeFrame ? QRegion(QRect(QPoint(), rest.size())) : m_dirty & QRect(QPoint(), rest.size());
    m_wholeFrame = false;
    m_dirty = QRegion();
    if (area.isEmpty())
        return;
    m_rendering = true;
    {
        QPainter painter(&m_frame);
        painter.setClipRegion(area);
        // Source replaces pixels where SourceOver would blend: filling with transparent then
        // erases the old content of the area.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area.boundingRect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(m_window->fade());
        // render() puts the region's top-left corner at the given offset, so the same corner keeps
        // the pixels at their window position.
        m_window->render(&painter, area.boundingRect().topLeft(), area, QWidget::DrawChildren);
    }
    m_rendering = false;
    m_surface->present(m_frame);
}
