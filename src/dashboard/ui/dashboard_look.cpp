/*
 * Supplies the small pieces the dashboard is assembled from: plain-text labels, rounded boxes,
 * dots, page headers and a base view that rebuilds on request. The painted widgets keep their
 * colours in members; a setter stores the new value and asks for a repaint. RebuildingView merges
 * a burst of change signals into one queued rebuild, using a flag that its immediate and queued
 * paths share.
 */
#include "dashboard/ui/dashboard_look.h"

#include "core/ui/focus_keeper.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace DashboardUi {

void setTextColor(QWidget *widget, const QColor &color)
{
    // Labels, text fields and buttons draw their text from different palette roles, so all three
    // are set.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel *text(const QString &content, double px, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    label->setFont(UiFont::logical(px, weight));
    setTextColor(label, color);
    return label;
}

void clearLayout(QLayout *layout)
{
    // takeAt() hands over ownership, so the item and its widget are deleted here. A nested layout
    // is its own item: it is emptied first, then deleted below. Widgets go at once, so a caller
    // must not be running inside a signal of one of them.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

} // namespace DashboardUi

RoundedBox::RoundedBox(QColor fill, QColor border, double radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{
}

void RoundedBox::setColors(QColor fill, QColor border)
{
    m_fill = fill;
    m_border = border;
    update();
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the border sharp and inside
    // the widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99
    // to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_radius, m_radius);
    if (m_fill.alpha() > 0)
        painter.fillPath(path, m_fill);
    if (m_border.alpha() > 0) {
        QPen pen(m_border, 1);
        if (m_dashed)
            pen.setDashPattern({4, 4});
        painter.strokePath(path, pen);
    }
}

RoundedBox *makeCard(const Look &look, QWidget *parent)
{
    return new RoundedBox(look.cardFill, look.hairline, 12, parent);
}

Dot::Dot(double diameter, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(qCeil(diameter), qCeil(diameter));
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}

namespace DashboardUi {

QWidget *pageHeader(const Look &look, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *titleLabel = text(title, 22, QFont::Bold, look.ink, header);
    titleLabel->setFont(UiFont::logical(22, QFont::Bold, false, -0.4));
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    column->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel *subtitleLabel = text(subtitle, 12.5, QFont::Normal, look.secondaryInk, header);
        subtitleLabel->setObjectName(QStringLiteral("pageSubtitle"));
        column->addWidget(subtitleLabel);
    }
    return header;
}

} // namespace DashboardUi

RebuildingView::RebuildingView(QWidget *parent)
    : QWidget(parent)
{
}

void RebuildingView::rebuildNow()
{
    // Cleared before rebuild(), so a change that arrives during the rebuild can schedule another.
    m_scheduled = false;
    // The control the keyboard was on may be made again: the focus follows it.
    const FocusKeeper keeper(this);
    rebuild();
    keeper.restoreLater();
}

void RebuildingView::scheduleRebuild()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A rebuildNow() made since this call was queued has cleared the flag, and the second
            // rebuild is skipped.
            if (m_scheduled)
                rebuildNow();
        },
        Qt::QueuedConnection);
}
