#include "dashboard/ui/dashboard_look.h"

#include "core/ui/focus_keeper.h"
#include "core/ui/palette.h"

#include <QFontDatabase>
#include <QLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>

DashboardLook DashboardLook::of(bool dark)
{
    DashboardLook look;
    look.dark = dark;
    look.ink = dark ? Palette::inkDark() : Palette::inkLight();
    look.secondaryInk = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    look.tertiaryInk = dark ? QColor(153, 146, 131) : QColor(116, 110, 96);
    look.accent = dark ? Palette::accentDark() : Palette::accentLight();
    look.hairline = dark ? QColor(255, 255, 255, qRound(0.09 * 255)) : QColor(0, 0, 0, qRound(0.08 * 255));
    look.quietFill = dark ? QColor(255, 255, 255, qRound(0.06 * 255)) : QColor(0, 0, 0, qRound(0.05 * 255));
    look.cardFill = dark ? Palette::cardFillDark() : Palette::cardFillLight();
    look.sidebarBackground = dark ? Palette::sidebarBackgroundDark() : Palette::sidebarBackgroundLight();
    look.contentBackground = dark ? Palette::contentBackgroundDark() : Palette::contentBackgroundLight();
    return look;
}

namespace DashboardUi {

QFont uiFont(double px, QFont::Weight weight, bool monospaced, double kerning)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Layout sizes are logical pixels; a point is 4/3 of a pixel at the logical 96 dpi.
    f.setPointSizeF(px * 0.75);
    f.setWeight(weight);
    if (kerning != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    return f;
}

void setTextColor(QWidget *widget, const QColor &color)
{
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
    label->setFont(uiFont(px, weight));
    setTextColor(label, color);
    return label;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace DashboardUi

RoundedBox::RoundedBox(QColor fill, QColor border, double radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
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

RoundedBox *makeCard(const DashboardLook &look, QWidget *parent)
{
    return new RoundedBox(look.cardFill, look.hairline, 12, parent);
}

Hairline::Hairline(QColor color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_color);
}

Dot::Dot(double diameter, QColor color, QWidget *parent) : QWidget(parent), m_color(color)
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

QWidget *pageHeader(const DashboardLook &look, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *titleLabel = text(title, 22, QFont::Bold, look.ink, header);
    titleLabel->setFont(uiFont(22, QFont::Bold, false, -0.4));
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

RebuildingView::RebuildingView(QWidget *parent) : QWidget(parent)
{
}

void RebuildingView::rebuildNow()
{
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
    QMetaObject::invokeMethod(this, [this] {
        if (m_scheduled)
            rebuildNow();
    }, Qt::QueuedConnection);
}

ElidedLabel::ElidedLabel(QString text, QFont font, QColor color, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_color(color)
{
    // Line breaks would make a second line: the row shows the text as one line.
    m_text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {40, QFontMetrics(font()).height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    const QFontMetrics metrics(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(m_text, Qt::ElideRight, width()));
}
