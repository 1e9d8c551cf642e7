/*
 * Plays a confetti throw on a transparent overlay. The timer only asks for repaints while the
 * widget is shown; each paint takes the seconds since the start from the clock and draws the
 * pieces where Confetti puts them at that moment. No state advances from frame to frame, so a late
 * frame does not slow the throw.
 */
#include "community/ui/confetti_burst.h"

#include "community/confetti.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

ConfettiBurst::ConfettiBurst(QDateTime startedAt, QWidget *parent)
    : QWidget(parent)
    , m_startedAt(std::move(startedAt))
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
    , m_frames(new QTimer(this))
{
    // Decoration only: clicks reach the window beneath and screen readers skip it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    m_frames->setTimerType(Qt::PreciseTimer);
    m_frames->setInterval(16);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ConfettiBurst::setStartedAt(const QDateTime &startedAt)
{
    m_startedAt = startedAt;
    update();
}

void ConfettiBurst::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames->start();
}

void ConfettiBurst::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only the repaints stop; the time since the start runs on, so a widget shown again joins the
    // throw further along.
    m_frames->stop();
}

void ConfettiBurst::paintFrame(QPainter &painter, double seconds, const QSizeF &size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Confetti::Placement &piece : Confetti::frame(Confetti::pieces(), seconds, size.width(), size.height())) {
        QColor colour = QColor::fromHsvF(float(piece.hue), 0.75f, 0.95f);
        colour.setAlphaF(float(piece.opacity));
        painter.save();
        // The shape is drawn around the origin, so it is squashed along its own height first, then
        // turned about its centre, then moved into place. The angle comes in radians and QPainter
        // wants degrees.
        painter.translate(piece.x, piece.y);
        painter.rotate(piece.angle * 180.0 / M_PI);
        painter.scale(1.0, piece.heightScale);
        QPainterPath shape;
        shape.setFillRule(Qt::WindingFill);
        shape.addRoundedRect(QRectF(-piece.width / 2, -piece.height / 2, piece.width, piece.height), 1.2, 1.2);
        painter.fillPath(shape, colour);
        painter.restore();
    }
}

void ConfettiBurst::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double seconds = double(m_startedAt.msecsTo(m_now())) / 1000.0;
    paintFrame(painter, seconds, size());
}
