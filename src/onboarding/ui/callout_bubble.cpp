/*
 * Shows a small speech bubble whose arrow points at the tray icon. It finds the icon's frame on
 * screen, chooses the side with room, clamps the bubble to the work area and tells it where its
 * arrow must go. At most one bubble is tracked at a time, through a guarded pointer shared by
 * presenting, dismissing and querying. Presenting returns false when no usable anchor or screen is
 * found, so the caller can show something else.
 */
#include "onboarding/ui/callout_bubble.h"

#include "core/ui/ui_font.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

constexpr double kArrowHeight = 7;
constexpr double kArrowHalfWidth = 8;
constexpr int kPadX = 14;
constexpr int kPadY = 9;

QPointer<CalloutBubble> &panel()
{
    // A QPointer turns null by itself if the widget is destroyed elsewhere, so the functions using
    // it never see a dangling bubble.
    static QPointer<CalloutBubble> bubble;
    return bubble;
}

QFont bubbleFont()
{
    return UiFont::logical(13, QFont::Medium); // the size the bubble is drawn for
}

// An arc of radius r tangent to the lines (from → corner) and (corner → to), as in arcTo(x1,y1,x2,y2,r).
void tangentArc(QPainterPath &path, QPointF corner, QPointF to, double r)
{
    const QPointF from = path.currentPosition();
    auto unit = [](QPointF v) {
        const double len = std::hypot(v.x(), v.y());
        // Two equal points have no direction; a zero vector avoids dividing by zero.
        return len > 0 ? v / len : QPointF();
    };
    const QPointF inDir = unit(corner - from);
    const QPointF outDir = unit(to - corner);
    // The curve begins and ends r away from the corner: coming from the left to (100, 7) and
    // turning down with r = 9, it runs from (91, 7) to (100, 16).
    const QPointF start = corner - inDir * r;
    const QPointF end = corner + outDir * r;
    path.lineTo(start);
    path.quadTo(corner, end); // close to a circular arc at these sizes, and exactly tangent
}

} // namespace

QPainterPath calloutShape(const QRectF &r, double arrowX, double inset)
{
    const double i = inset;
    // The radius shrinks with the inset so that the outline's corners stay parallel to those of
    // the fill.
    const double radius = 9 - i;
    const QRectF body(r.left() + i, r.top() + kArrowHeight + i, r.width() - 2 * i, r.height() - kArrowHeight - 2 * i);
    // Keeps the arrow's base clear of the rounded corners. For a bubble 208 wide without inset the
    // tip stays between 17 and 191, even if the icon lies further out.
    double tip = std::max(arrowX, body.left() + radius + kArrowHalfWidth);
    tip = std::min(tip, body.right() - radius - kArrowHalfWidth);

    QPainterPath path;
    path.moveTo(body.left() + radius, body.top());
    path.lineTo(tip - kArrowHalfWidth, body.top());
    path.lineTo(tip, r.top() + i);
    path.lineTo(tip + kArrowHalfWidth, body.top());
    tangentArc(path, body.topRight(), body.bottomRight(), radius);
    tangentArc(path, body.bottomRight(), body.bottomLeft(), radius);
    tangentArc(path, body.bottomLeft(), body.topLeft(), radius);
    // This last arc ends at the point where the path began, so closing adds no visible edge.
    tangentArc(path, body.topLeft(), body.topRight(), radius);
    path.closeSubpath();
    return path;
}

namespace {

// Qt reports an icon embedded in a tray host relative to the host's socket, so ask the display
// server where the icon's window really is. QSystemTrayIcon keeps that window to itself; on X11
// trays it is the one top-level widget of Qt's tray class.
QRect trayIconFrame(const QSystemTrayIcon *tray)
{
    // The lookup is optional: without it, or when it yields no frame, Qt's own geometry is used.
    const auto &onScreen = PlatformServices::live().windowFrameOnScreen;
    if (onScreen) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || !widget->inherits("QSystemTrayIconSys"))
                continue;
            if (const std::optional<QRect> frame = onScreen(widget->winId())) {
                const qreal ratio = widget->devicePixelRatioF();
                // The lookup's frame is divided by the pixel ratio to get Qt's logical units, then
                // rounded outwards to cover the whole icon: at ratio 2, x 3001 and width 45 become
                // x 1500 and width 23.
                return QRectF(frame->x() / ratio, frame->y() / ratio, frame->width() / ratio, frame->height() / ratio)
                    .toAlignedRect();
            }
        }
    }
    return tray->geometry();
}

} // namespace

std::optional<QRect> statusItemAnchorFrame(const QSystemTrayIcon *tray)
{
    if (!tray || !tray->isVisible())
        return std::nullopt;
    const QRect frame = trayIconFrame(tray);
    // An empty frame means the icon's place is unknown, so there is nothing to point at.
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!screen->geometry().intersects(frame))
            continue;
        // The icon must sit in a panel strip, outside the screen's work area.
        if (screen->availableGeometry().contains(frame))
            continue;
        // On a 1080-pixel screen with a 30-pixel top panel, an icon at y = 4 gets here, while one
        // at y = 500 lies inside the work area and is passed over.
        return frame;
    }
    return std::nullopt;
}

QString CalloutBubble::text()
{
    return QStringLiteral("Here \u2014 this little waveform.");
}

CalloutBubble::CalloutBubble(double arrowX, bool pointsDown, QWidget *parent)
    : QWidget(parent,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
                  | Qt::WindowDoesNotAcceptFocus)
    , m_arrowX(arrowX)
    , m_pointsDown(pointsDown)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(bubbleFont());
    // Must follow setFont, because sizeHint measures the text with the widget's current font.
    setFixedSize(sizeHint());
}

QSize CalloutBubble::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int shadowRoom = 0;
    return {metrics.horizontalAdvance(text()) + 2 * kPadX + shadowRoom,
            metrics.height() + 2 * kPadY + int(kArrowHeight)};
}

void CalloutBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_pointsDown) {
        // Mirrored vertically so the arrow points at a panel below the bubble.
        painter.translate(0, height());
        painter.scale(1, -1);
    }
    const QRectF frame = rect();
    const QPalette pal = palette();
    QColor fill = pal.color(QPalette::Window);
    fill.setAlphaF(0.96f);
    painter.fillPath(calloutShape(frame, m_arrowX, 0), fill);
    QColor separator = pal.color(QPalette::Mid);
    painter.setPen(QPen(separator, 1));
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole line inside
    // the widget.
    painter.drawPath(calloutShape(frame, m_arrowX, 0.5));
    if (m_pointsDown) {
        // The text must be drawn without the mirroring, or it would appear upside down.
        painter.resetTransform();
    }
    painter.setPen(pal.color(QPalette::WindowText));
    // When the arrow points down the body starts at the top edge; otherwise it starts below the
    // arrow.
    const double top = m_pointsDown ? kPadY : kPadY + kArrowHeight;
    painter.drawText(QRectF(kPadX, top, width() - 2 * kPadX, height() - kPadY - kArrowHeight - kPadY + 1),
                     Qt::AlignCenter, text());
}

bool CalloutBubble::present(const QSystemTrayIcon *tray)
{
    // Done before the search, so an old bubble disappears even when no anchor is found.
    dismiss();
    const std::optional<QRect> anchor = statusItemAnchorFrame(tray);
    return anchor && presentAt(*anchor);
}

bool CalloutBubble::presentAt(const QRect &anchor)
{
    dismiss();
    QScreen *screen = nullptr;
    for (QScreen *candidate : QGuiApplication::screens()) {
        if (candidate->geometry().intersects(anchor)) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        return false;
    const QRect visible = screen->availableGeometry();
    // A panel in the lower half of the screen gets the bubble above it, pointing down.
    const bool pointsDown = anchor.center().y() > screen->geometry().center().y();
    // A throwaway bubble that is never shown gives the size, which is needed before the arrow
    // position can be worked out.
    CalloutBubble measure(0);
    const QSize size = measure.sizeHint();
    double x = anchor.center().x() - size.width() / 2.0;
    x = std::max(x, double(visible.left() + 8));
    // right() is the last pixel inside the area, hence the + 1. This clamp comes second, so the
    // right margin wins if the area is too narrow for both.
    x = std::min(x, double(visible.right() + 1 - size.width() - 8));
    // Measured from the clamped left edge, so the arrow still aims at the icon. With a work area
    // 1920 wide, a bubble of 208 and an icon centred at 1900, x becomes 1704 and arrowX 196, which
    // calloutShape limits to 191.
    const double arrowX = anchor.center().x() - x;
    // Leaves a gap of 2 pixels on either side: an anchor at y = 4 with height 22 has bottom() 25,
    // so the bubble starts at 28.
    const int y = pointsDown ? anchor.top() - size.height() - 2 : anchor.bottom() + 1 + 2;
    // It has no parent, so dismiss is what schedules its deletion.
    auto *bubble = new CalloutBubble(arrowX, pointsDown);
    bubble->move(int(std::lround(x)), y);
    bubble->show();
    panel() = bubble;
    return true;
}

void CalloutBubble::dismiss()
{
    if (CalloutBubble *bubble = panel()) {
        bubble->hide();
        // Hiding takes effect at once, while deletion waits for the event loop, so the bubble may
        // be dismissed from within one of its own events.
        bubble->deleteLater();
    }
    // Cleared now rather than when the deferred deletion runs, so shown() reports no bubble
    // straight away.
    panel() = nullptr;
}

CalloutBubble *CalloutBubble::shown()
{
    return panel();
}
