#include "core/ui/focus_ring.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

constexpr int outset = 3;

bool isScrollViewport(const QWidget *widget)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

bool fromKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Laid over the control and a little beyond it, on the nearest ancestor with room for it: a child
// of the control would be clipped to the control, and one of a parent that hugs the control to
// that parent; the ring belongs outside. A scroll view's viewport still clips it, as it clips the
// control.
class RingView : public QWidget {
public:
    RingView(QWidget *parent, std::function<QColor()> color, double radius)
        : QWidget(parent)
        , m_color(std::move(color))
        , m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_color(), 2));
        painter.setBrush(Qt::NoBrush);
        const double radius = m_radius + outset - 1;
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }

private:
    std::function<QColor()> m_color;
    double m_radius;
};

// Watches the control; the ring's widget is made at the first keyboard focus only, as a long
// list of rows may carry one watcher each.
class Watcher : public QObject {
public:
    Watcher(QWidget *control, std::function<QColor()> color, double radius)
        : QObject(control)
        , m_control(control)
        , m_color(std::move(color))
        , m_radius(radius)
    {
        control->installEventFilter(this);
    }

    ~Watcher() override { delete m_ring; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_control)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Coming back to the window keeps what the control had.
            if (reason != Qt::ActiveWindowFocusReason)
                m_keyboard = fromKeyboard(reason);
            // The ring is this control's one focus mark: the style would draw its own box as well
            // (grey-blue, inside the control) while its window remembers a keyboard move of the
            // focus, also after a dialog or a click. The next Tab sets it again for other controls.
            m_control->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
            if (m_keyboard)
                showRing();
            break;
        }
        case QEvent::FocusOut:
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason)
                m_keyboard = false;
            hideRing();
            break;
        case QEvent::Hide:
            hideRing();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_ring && m_ring->isVisible())
                m_ring->setGeometry(ringGeometry(m_ring->parentWidget()));
            break;
        default:
            break;
        }
        return false;
    }

private:
    QRect ringGeometry(const QWidget *host) const
    {
        return QRect(m_control->mapTo(host, QPoint(0, 0)), m_control->size())
            .adjusted(-outset, -outset, outset, outset);
    }

    QWidget *host() const
    {
        QWidget *host = m_control->parentWidget();
        while (host && !host->isWindow() && !isScrollViewport(host) && host->parentWidget()
               && !host->rect().contains(ringGeometry(host)))
            host = host->parentWidget();
        return host;
    }

    void showRing()
    {
        QWidget *parent = host();
        if (!parent)
            return;
        if (!m_ring)
            m_ring = new RingView(parent, m_color, m_radius);
        else if (m_ring->parentWidget() != parent) // a layout moved the control since
            m_ring->setParent(parent);
        m_ring->setGeometry(ringGeometry(parent));
        m_ring->show();
        m_ring->raise();
    }

    void hideRing()
    {
        if (m_ring)
            m_ring->hide();
    }

    QWidget *m_control;
    std::function<QColor()> m_color;
    double m_radius;
    QPointer<RingView> m_ring;
    bool m_keyboard = false;
};

} // namespace

namespace FocusRing {

void attach(QWidget *control, std::function<QColor()> color, double radius)
{
    new Watcher(control, std::move(color), radius);
}

void attach(QWidget *control, const QColor &color, double radius)
{
    attach(
        control, [color] { return color; }, radius);
}

} // namespace FocusRing
