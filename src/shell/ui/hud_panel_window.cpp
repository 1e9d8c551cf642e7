#include "shell/ui/hud_panel_window.h"

#include "dictation/ui/hud_view.h"
#include "platform/desktop_appearance.h"
#include "platform/platform_services.h"

#include <QCursor>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int rightMargin = 20;
constexpr int bottomMargin = 24;
constexpr int slideDistance = 9;

std::function<bool()> &compositorQuery()
{
    static std::function<bool()> query;
    return query;
}

bool compositing()
{
    if (compositorQuery())
        return compositorQuery()();
    const auto &live = PlatformServices::live().compositorRunning;
    return live ? live() : true;
}

} // namespace

void HUDPanelWindow::setCompositorQuery(std::function<bool()> query)
{
    compositorQuery() = std::move(query);
}

HUDPanelWindow::HUDPanelWindow(HUDModel &model, DesktopAppearance *appearance, Clock &clock)
    // Kept out of the window manager's hands on X11: a managing window manager wraps the window
    // in a frame of its own, and that frame would still catch the clicks the pill lets through.
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput)
    , m_appearance(appearance)
    , m_opacity(new QVariantAnimation(this))
    , m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("vantelo-hud"));
    setWindowTitle(QStringLiteral("Vantelo"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    resize(HUDControllerState::hidden().width(), HUDControllerState::height);

    m_view = new HUDView(model, appearance, clock, this);
    m_view->setGeometry(rect());
    connect(m_view, &HUDView::capsuleChanged, this, &HUDPanelWindow::updateShape);

    connect(m_opacity, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFade(value.toDouble()); });
    connect(m_opacity, &QVariantAnimation::finished, this, [this] {
        if (auto completion = std::exchange(m_fadeCompletion, {}))
            completion();
    });
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyOffset(value.toDouble()); });
}

HUDPanelWindow::~HUDPanelWindow() = default;

HUDPanelFactory HUDPanelWindow::factory(DesktopAppearance *appearance, Clock &clock)
{
    QPointer<DesktopAppearance> guarded(appearance);
    return [guarded, &clock](HUDModel &model) -> std::unique_ptr<HUDPanel> {
        return std::make_unique<HUDPanelWindow>(model, guarded.data(), clock);
    };
}

QRect HUDPanelWindow::frameFor(const QRect &available, int width)
{
    const int height = HUDControllerState::height;
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();
    const int x = std::max(available.x(), right - width - rightMargin);
    const int y = std::max(available.y(), bottom - bottomMargin - height);
    return QRect(x, y, width, height);
}

QScreen *HUDPanelWindow::chooseScreen() const
{
    // The screen the user works on: that of our focused window, else the primary screen, else
    // the one under the pointer.
    if (QWindow *focus = QGuiApplication::focusWindow(); focus && focus->screen())
        return focus->screen();
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    return QGuiApplication::screenAt(QCursor::pos());
}

void HUDPanelWindow::place(const HUDControllerState &state, int width)
{
    // A new take chooses its screen; later states keep it so the pill never jumps displays.
    if (state.kind == HUDControllerState::Kind::recording)
        m_activeScreen = chooseScreen();
    if (m_activeScreen && !QGuiApplication::screens().contains(m_activeScreen.data()))
        m_activeScreen = nullptr;
    if (!m_activeScreen) {
        m_activeScreen = QGuiApplication::primaryScreen();
        if (!m_activeScreen && !QGuiApplication::screens().isEmpty())
            m_activeScreen = QGuiApplication::screens().constFirst();
    }
    if (!m_activeScreen)
        return;
    m_frame = frameFor(m_activeScreen->availableGeometry(), width);
    resize(m_frame.size());
    m_view->setGeometry(0, 0, m_frame.width(), m_frame.height());
    applyOffset(m_offset);
    // A compositor may have started or stopped since the last pill.
    m_translucent = compositing();
    m_view->setTranslucent(m_translucent);
    updateShape();
}

void HUDPanelWindow::updateShape()
{
    if (m_translucent) {
        // The window is see-through: the antialiased edge of the drawn capsule is its shape.
        if (!mask().isEmpty())
            clearMask();
        return;
    }
    // Without a compositor transparent pixels show black: the window is cut to the capsule.
    const QRectF capsule = m_view->capsuleRect().translated(m_view->pos());
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void HUDPanelWindow::applyOffset(double offset)
{
    m_offset = offset;
    if (m_frame.isValid())
        move(m_frame.x(), m_frame.y() + qRound(offset));
}

bool HUDPanelWindow::isClickThrough() const
{
    const QWindow *window = windowHandle();
    return (window ? window->flags() : windowFlags()).testFlag(Qt::WindowTransparentForInput);
}

void HUDPanelWindow::setClickThrough(bool clickThrough)
{
    // Changed on the native window in place: setWindowFlags() would hide and re-create it.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowTransparentForInput, clickThrough);
    overrideWindowFlags(flags);
    if (QWindow *window = windowHandle())
        window->setFlags(flags);
}

void HUDPanelWindow::setFade(double fade)
{
    m_fade = fade;
    // A pill drawn onto an overlay surface takes its fade from fade(). Wayland has no window
    // opacity, so the pill fades its own drawing there.
    if (testAttribute(Qt::WA_DontShowOnScreen))
        return;
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        setWindowOpacity(fade);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_view);
        m_view->setGraphicsEffect(effect);
    }
    effect->setOpacity(fade);
}

bool HUDPanelWindow::canFade() const
{
    // Wayland fades the drawing itself; on X11 only a compositor shows a window's opacity.
    return m_translucent || QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        || testAttribute(Qt::WA_DontShowOnScreen);
}

void HUDPanelWindow::raiseWithoutActivating()
{
    if (!isVisible()) {
        // Shown transparent; animateIn decides how it appears.
        m_appearing = true;
        setFade(0);
        show();
    }
    raise();
}

bool HUDPanelWindow::reduceMotion() const
{
    return m_appearance && m_appearance->reduceMotion();
}

bool HUDPanelWindow::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

bool HUDPanelWindow::isMoving() const
{
    return isSliding() || m_opacity->state() == QAbstractAnimation::Running;
}

bool HUDPanelWindow::isFading() const
{
    return m_opacity->state() == QAbstractAnimation::Running && m_opacity->endValue().toDouble() == 0.0;
}

void HUDPanelWindow::animateIn(const HUDControllerState &state)
{
    // Hidden, or on its way out: a new take brings the pill in again.
    const bool appearing = std::exchange(m_appearing, false) || m_fade < 1 || isFading();
    m_opacity->stop();
    m_fadeCompletion = {};
    if (state.kind != HUDControllerState::Kind::recording || !appearing) {
        // Later states appear at once; a visible pill only changes content and width.
        setFade(1);
        return;
    }
    if (reduceMotion()) {
        m_slide->stop();
        applyOffset(0);
        setFade(0);
        m_opacity->setStartValue(0.0);
        m_opacity->setEndValue(1.0);
        m_opacity->setEasingCurve(QEasingCurve::Linear);
        m_opacity->setDuration(130);
        m_opacity->start();
        return;
    }
    // Rise 9 into place with a slight overshoot while fading in.
    setFade(0);
    m_slide->stop();
    QEasingCurve overshoot(QEasingCurve::BezierSpline);
    overshoot.addCubicBezierSegment(QPointF(0.34, 1.3), QPointF(0.44, 1.0), QPointF(1, 1));
    m_slide->setStartValue(double(slideDistance));
    m_slide->setEndValue(0.0);
    m_slide->setEasingCurve(overshoot);
    m_slide->setDuration(300);
    applyOffset(slideDistance);
    m_slide->start();
    m_opacity->setStartValue(0.0);
    m_opacity->setEndValue(1.0);
    m_opacity->setEasingCurve(QEasingCurve::Linear);
    m_opacity->setDuration(90);
    m_opacity->start();
}

void HUDPanelWindow::fadeOut(std::function<void()> completion)
{
    m_opacity->stop();
    if (!canFade()) {
        // Without a compositor a window cannot fade: it would stand there, emptied, for the
        // length of the fade. It goes at once instead.
        m_fadeCompletion = {};
        if (completion)
            completion();
        return;
    }
    m_fadeCompletion = std::move(completion);
    m_opacity->setStartValue(m_fade);
    m_opacity->setEndValue(0.0);
    m_opacity->setEasingCurve(QEasingCurve::InOutQuad);
    m_opacity->setDuration(160);
    m_opacity->start();
}

void HUDPanelWindow::tell(const QString &notice)
{
    m_view->tell(notice);
}

void HUDPanelWindow::withdraw()
{
    m_opacity->stop();
    m_slide->stop();
    m_fadeCompletion = {};
    applyOffset(0);
    hide();
    setFade(1);
}
