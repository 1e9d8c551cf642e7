/*
 * Lets a tool button shrink below the width of its title and cuts the title only in the copy of
 * the style option used for painting. Because text() stays whole, QToolButton::sizeHint() keeps
 * giving the uncut width, which the minimum size, the painting and the tool tip are measured
 * against.
 */
#include "core/ui/eliding_tool_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

ElidingToolButton::ElidingToolButton(QString shortestTitle, QWidget *parent)
    : QToolButton(parent)
    , m_shortestTitle(std::move(shortestTitle))
{
}

QSize ElidingToolButton::sizeHint() const
{
    return {minimumSizeHint().width(), QToolButton::sizeHint().height()};
}

QSize ElidingToolButton::minimumSizeHint() const
{
    const QSize whole = QToolButton::sizeHint();
    return {std::min(whole.width(), iconSize().width() + fontMetrics().horizontalAdvance(m_shortestTitle) + 24),
            whole.height()};
}

void ElidingToolButton::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    updateTip();
}

void ElidingToolButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int whole = QToolButton::sizeHint().width();
    // What is left for the title once icon and padding have their share: with whole 200, a title
    // 150 wide and a button 120 wide, 120 - (200 - 150) leaves 70.
    const int room = width() - (whole - fontMetrics().horizontalAdvance(option.text));
    option.text = fontMetrics().elidedText(option.text, Qt::ElideRight, std::max(room, 0));
    // Drawn from the left edge at the title's own width, as a plain tool button sits.
    option.rect.setWidth(std::min(width(), whole));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void ElidingToolButton::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    updateTip();
}

void ElidingToolButton::updateTip()
{
    setToolTip(QToolButton::sizeHint().width() > width() ? text() : QString());
}
