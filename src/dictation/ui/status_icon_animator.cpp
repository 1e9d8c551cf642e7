/*
 * Renders the tray glyph for a state and, for the moving states, renders it again on each tick of
 * a single frame timer. Every new frame takes the same path: publish has the image made, drawIcon
 * paints the shape at a time in seconds since the state began, and imageChanged is emitted. A
 * greeting temporarily takes over the state and the timer, and setState has no effect until it
 * ends, when the state found at its start is restored. The optional appearance object supplies the
 * dark scheme and the reduced-motion wish, and its changes cause a redraw.
 */
#include "status_icon_animator.h"

#include "core/ui/palette.h"
#include "platform/desktop_appearance.h"
#include "platform/platform_services.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kFrameIntervalMs = 50;
constexpr double kImageScale = 2.0; // device pixels per point, so the icon stays crisp on HiDPI panels

// The timer starts on the first call, so readings count from then; only differences between two
// readings mean anything.
double monotonicSeconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Envelope that is practically 0 at points 0 and 16 and reaches 1 at point 8, which pins both ends
// of a wave to the midline. The max keeps a negative base out of pow, where the fractional
// exponent would give NaN.
double waveWindow(int i)
{
    return std::pow(std::max(std::sin(kPi * i / 16.0), 0.0), 0.85);
}

// Joins 17 points from x = 4 to x = 20 around the midline y = 8; the shape function receives the
// point's index, not its coordinate.
void strokeWave(QPainter *p, double amplitude, const std::function<double(int)> &shape)
{
    QPainterPath path;
    for (int i = 0; i <= 16; ++i) {
        const QPointF point(4 + i, 8 + waveWindow(i) * amplitude * shape(i));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p->drawPath(path);
}

} // namespace

StatusIconAnimator::StatusIconAnimator(DesktopAppearance *appearance, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
    , m_timer(new QTimer(this))
    , m_now(&monotonicSeconds)
{
    m_timer->setInterval(kFrameIntervalMs);
    m_start = m_now();
    m_image = makeIconImage(StatusIconState::idle, 0);
    // Redraws at the time already reached, so a change of scheme does not restart a running
    // animation.
    if (m_appearance)
        connect(m_appearance, &DesktopAppearance::changed, this, [this] { publish(m_state, m_now() - m_start); });
}

bool StatusIconAnimator::isAnimating() const
{
    return m_timer->isActive();
}

bool StatusIconAnimator::reduceMotion() const
{
    // Without an appearance object, or once it has been destroyed, motion is allowed.
    return m_appearance && m_appearance->reduceMotion();
}

void StatusIconAnimator::setState(StatusIconState state)
{
    if (state == m_state || m_helloRunning)
        return;
    m_state = state;
    stopFrameTimer();
    // With reduced motion the moving states get no timer and are shown as one still frame at time
    // 0.
    if ((state == StatusIconState::listening || state == StatusIconState::working) && !reduceMotion()) {
        m_start = m_now();
        startFrameTimer(false);
    }
    publish(state, 0);
}

void StatusIconAnimator::playHello()
{
    if (reduceMotion() || m_helloRunning)
        return;
    const StatusIconState returnTo = m_state;
    stopFrameTimer();
    // Set directly, as setState would publish and choose its own timer. Nothing is published here,
    // so the first greeting frame appears with the first tick, 50 ms later.
    m_state = StatusIconState::hello;
    m_start = m_now();
    m_helloRunning = true;
    startFrameTimer(true);
    // Ties the single-shot below to this greeting: a later one raises the counter, and an older
    // callback then does nothing.
    const quint64 generation = ++m_helloGeneration;
    QTimer::singleShot(m_helloDuration, this, [this, generation, returnTo] {
        if (generation == m_helloGeneration)
            finishHello(returnTo);
    });
}

void StatusIconAnimator::finishHello(StatusIconState returnTo)
{
    // Must be cleared before setState is called, which returns at once while a greeting is
    // running.
    m_helloRunning = false;
    stopFrameTimer();
    // Showing `hello` first makes setState act even when it returns to the state shown before.
    m_state = StatusIconState::hello;
    setState(returnTo == StatusIconState::hello ? StatusIconState::idle : returnTo);
}

void StatusIconAnimator::startFrameTimer(bool helloFrames)
{
    // Drops any earlier frame callback, so that a tick publishes one frame however often the timer
    // is restarted.
    m_timer->disconnect(this);
    connect(m_timer, &QTimer::timeout, this,
            [this, helloFrames] { publish(helloFrames ? StatusIconState::hello : m_state, m_now() - m_start); });
    m_timer->start();
}

void StatusIconAnimator::stopFrameTimer()
{
    m_timer->stop();
    m_timer->disconnect(this);
}

void StatusIconAnimator::publish(StatusIconState state, double t)
{
    m_image = makeIconImage(state, t);
    emit imageChanged();
}

QImage StatusIconAnimator::makeIconImage(StatusIconState state, double t) const
{
    // Tray icons are not tinted by the panel as template images are. Where the tray names its
    // foreground colour the glyph uses it; otherwise the panel's colour is unknown (it need not
    // follow the app's scheme), so the glyph in the scheme's ink gets a halo of the opposite ink
    // and reads on dark and light panels alike.
    QImage image(int(24 * kImageScale), int(16 * kImageScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kImageScale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_appearance ? m_appearance->isDark() : true;
    QColor ink = dark ? Palette::inkDark() : Palette::inkLight();
    std::optional<quint32> trayInk;
    if (const auto &query = PlatformServices::live().trayForeground)
        trayInk = query();
    if (trayInk) {
        // The alpha bits are forced on, so the glyph is opaque whatever the top byte of the tray's
        // value holds.
        ink = QColor::fromRgb(QRgb(*trayInk | 0xff000000u));
    } else {
        QColor halo = dark ? Palette::inkLight() : Palette::inkDark();
        halo.setAlphaF(0.9f);
        // The halo glyph is drawn once into its own image of the same size and scale, then stamped
        // at eight offsets. The centre is skipped because the real glyph is painted there last.
        QImage outline(image.size(), QImage::Format_ARGB32_Premultiplied);
        outline.setDevicePixelRatio(kImageScale);
        outline.fill(Qt::transparent);
        {
            QPainter p(&outline);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(halo, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(halo);
            drawIcon(&p, state, t);
        }
        // The halo: the glyph's own shape, spread by about a point in every direction.
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx != 0 || dy != 0)
                    painter.drawImage(QPointF(dx * 0.9, dy * 0.9), outline);
            }
        }
    }
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(ink);
    drawIcon(&painter, state, t);
    return image;
}

// Made-up loudness between 0 and 1 for the listening wave. At t = 0 the sines give v = 0.844, but
// the gate's sum is 0.932, above 0.9, so the result is only about 0.051.
double StatusIconAnimator::listeningEnvelope(double t)
{
    const double v = (std::sin(2.3 * t) + std::sin(3.85 * t + 1.4) + std::sin(5.9 * t + 0.4)) / 3.0 * 0.75 + 0.5;
    // Written as a negation so that NaN also ends up as 0, along with the negative dips of v,
    // which can range from -0.25 to 1.25.
    if (!(v >= 0))
        return 0;
    const double gate = std::sin(0.9 * t) + std::sin(0.53 * t + 1.2) > 0.9 ? 0.06 : 1.0;
    return std::min(v * gate, 1.0);
}

bool StatusIconAnimator::drawIcon(QPainter *p, StatusIconState state, double t)
{
    if (!p || !p->isActive())
        return false;
    p->save();
    // Glyph coordinates have y growing upwards in a 24 × 16 box.
    p->translate(0, 16);
    // Together with the translation this maps y to 16 - y, putting the glyph's y = 0 at the bottom
    // edge.
    p->scale(1, -1);
    QPen pen = p->pen();
    pen.setWidthF(1.6);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    // The glyph takes its colour from the caller's pen, and filled parts use this brush rather
    // than the caller's.
    const QBrush fill(pen.color());

    switch (state) {
    case StatusIconState::idle:
        p->setBrush(Qt::NoBrush);
        strokeWave(p, 1.6, [](int i) { return std::sin(0.7 * i); });
        break;
    case StatusIconState::listening:
        p->setBrush(Qt::NoBrush);
        strokeWave(p, 3.2 * listeningEnvelope(t), [t](int i) { return std::sin(0.85 * i + 7 * t); });
        break;
    case StatusIconState::hello:
        p->setBrush(Qt::NoBrush);
        // The sine falls to 0 after about 1.43 s and is then clamped, so in the default 2.1 s
        // greeting the wave swells, settles and ends flat.
        strokeWave(p, 3.4 * std::max(std::sin(2.2 * t), 0.0), [t](int i) { return std::sin(0.85 * i + 7 * t); });
        break;
    case StatusIconState::working: {
        p->setBrush(Qt::NoBrush);
        const double theta0 = 6 * t;
        QPainterPath path;
        path.moveTo(12 + 1.2 * std::cos(theta0), 8 + 0.9 * 1.2 * std::sin(theta0));
        // Spiral of 75 short segments: the angle runs to 11.25, about 1.8 turns, while the radius
        // grows from 1.2 to about 5.9. The whole figure turns by 6 radians a second through
        // theta0.
        for (int step = 1; step * 0.15 <= 3.6 * kPi; ++step) {
            const double e = step * 0.15;
            const double r = 1.2 + 0.42 * e;
            path.lineTo(12 + r * std::cos(theta0 + e), 8 + 0.9 * r * std::sin(theta0 + e));
        }
        p->drawPath(path);
        break;
    }
    case StatusIconState::error: {
        p->setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(4, 8);
        path.lineTo(9, 8);
        path.moveTo(15, 9);
        path.lineTo(20, 9);
        p->drawPath(path);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        // The dots are centred on (9, 8) and (15, 9), the inner ends of the two broken line
        // halves.
        p->drawEllipse(QRectF(7.6, 6.6, 2.8, 2.8));
        p->drawEllipse(QRectF(13.6, 7.6, 2.8, 2.8));
        break;
    }
    case StatusIconState::paused: {
        // The inner save and restore confine the reduced opacity to the line, leaving the two bars
        // at full strength.
        p->save();
        p->setOpacity(p->opacity() * 0.45);
        p->drawLine(QPointF(4, 8), QPointF(20, 8));
        p->restore();
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRect(QRectF(8.5, 5, 2, 6));
        p->drawRect(QRectF(13.5, 5, 2, 6));
        break;
    }
    }
    p->restore();
    return true;
}
