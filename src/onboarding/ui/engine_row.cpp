#include "onboarding/ui/engine_row.h"

#include "core/ui/accessible_controls.h"
#include "core/ui/ui_font.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace {

// The radio mark: its left edge and its size, in the row.
constexpr int kIndicatorX = 16;
constexpr int kIndicatorSize = 15;

} // namespace

EngineRow::EngineRow(const EngineOption &option, bool recommended, std::function<bool()> selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_option(option)
    , m_recommended(recommended)
    , m_selected(std::move(selected))
{
    setCursor(Qt::PointingHandCursor);
    // One engine of the list is chosen: a radio button that carries its selected state.
    setCheckable(true);
    setAccessibleName(QStringLiteral("%1, %2. %3").arg(option.name, option.size, option.benefit));
    AccessibleControls::setRole(this, QAccessible::RadioButton);
    setFixedHeight(38);
    // The row is found by its radio mark (the row itself is the card's): where the mark is drawn,
    // for the checks of what each control shows of itself.
    setProperty("vanteloIndicator", QRect(kIndicatorX, (38 - kIndicatorSize) / 2, kIndicatorSize, kIndicatorSize));
    syncChecked();
}

void EngineRow::syncChecked()
{
    const QSignalBlocker block(this);
    setChecked(m_selected());
}

void EngineRow::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus = OB::keyboardFocus(event, m_keyboardFocus);
    QAbstractButton::focusInEvent(event);
}

void EngineRow::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = OB::keyboardFocus(event, m_keyboardFocus);
    QAbstractButton::focusOutEvent(event);
}

void EngineRow::enterEvent(QEnterEvent *)
{
    update();
}

void EngineRow::leaveEvent(QEvent *)
{
    update();
}

void EngineRow::paintEvent(QPaintEvent *)
{
    const OBPalette palette = OBPalette::of(this);
    const bool selected = m_selected();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        QColor hover = palette.ink;
        hover.setAlphaF(0.03f);
        painter.fillRect(rect(), hover);
    }
    if (hasFocus() && m_keyboardFocus) {
        // Inside the row: the rows fill their card edge to edge.
        painter.setPen(QPen(palette.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    double x = kIndicatorX;
    const double cy = height() / 2.0;
    painter.setPen(QPen(selected ? palette.accent : palette.ink3, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(x + 0.75, cy - 7.5 + 0.75, 13.5, 13.5));
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawEllipse(QRectF(x + 3.5, cy - 4, 8, 8));
    }
    x += 15 + 12;
    QFont nameFont = UiFont::pixels(13, QFont::DemiBold);
    painter.setFont(nameFont);
    painter.setPen(palette.ink);
    const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(m_option.name);
    painter.drawText(QRectF(x, 0, nameWidth + 2, height()), Qt::AlignVCenter, m_option.name);
    x += nameWidth + 12;
    if (m_recommended) {
        QFont badge = UiFont::pixels(9, QFont::Bold);
        badge.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        const QString text = QStringLiteral("RECOMMENDED");
        const QFontMetrics metrics(badge);
        const QRectF pill(x, cy - metrics.height() / 2.0 - 2, metrics.horizontalAdvance(text) + 12,
                          metrics.height() + 4);
        QColor fill = palette.accent;
        fill.setAlphaF(0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setFont(badge);
        // Small type on a tint of its own colour: a shade deeper on the light card, so it reads.
        painter.setPen(OBPalette::isDark(this) ? palette.accent : QColor(140, 80, 25));
        painter.drawText(pill, Qt::AlignCenter, text);
        x += pill.width() + 12;
    }
    QFont sizeFont = UiFont::pixels(11.5);
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(m_option.size);
    const double sizeX = width() - 16 - sizeWidth;
    painter.setFont(UiFont::pixels(12));
    painter.setPen(palette.ink2);
    const QString benefit
        = QFontMetrics(painter.font()).elidedText(m_option.benefit, Qt::ElideRight, int(sizeX - 12 - x));
    painter.drawText(QRectF(x, 0, sizeX - 12 - x, height()), Qt::AlignVCenter, benefit);
    painter.setFont(sizeFont);
    painter.setPen(palette.ink3);
    painter.drawText(QRectF(sizeX, 0, sizeWidth + 1, height()), Qt::AlignVCenter, m_option.size);
}
