/*
 * Draws the overlong text of an unfocused field with an ellipsis and leaves every other case to
 * QLineEdit. isElided decides both the painting and the tool tip, and measures the text against
 * the same rectangle it is drawn in. Its answer turns on text, focus and width, so a change to one
 * of these has to reach updateTip.
 */
#include "core/ui/eliding_line_edit.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// QLineEdit's own margins between its contents rectangle and its text.
constexpr int horizontalMargin = 2;
constexpr int verticalMargin = 1;

} // namespace

ElidingLineEdit::ElidingLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &ElidingLineEdit::updateTip);
}

QRect ElidingLineEdit::textArea() const
{
    // Built from the style's contents rectangle less both margins, so the cut text sits where the
    // full text appears once the field is edited.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    area = area.marginsRemoved(textMargins());
    return area.adjusted(horizontalMargin, verticalMargin, -horizontalMargin, -verticalMargin);
}

bool ElidingLineEdit::isElided() const
{
    return !hasFocus() && fontMetrics().horizontalAdvance(text()) > textArea().width();
}

void ElidingLineEdit::paintEvent(QPaintEvent *event)
{
    if (!isElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect area = textArea();
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area, Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask) | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void ElidingLineEdit::showText(const QString &text)
{
    // Setting the same text again would still move the cursor and clear the undo history, so a
    // refresh during editing stops here.
    if (text == this->text())
        return;
    setText(text);
    // A text set from outside starts at its beginning, not at the cursor left at its end.
    if (!hasFocus())
        setCursorPosition(0);
}

void ElidingLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    updateTip();
    // The switch between cut and full text changes the whole field, not just the caret.
    update();
}

void ElidingLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    setCursorPosition(0);
    updateTip();
    update();
}

void ElidingLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    updateTip();
}

void ElidingLineEdit::updateTip()
{
    const QString tip = isElided() ? text() : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}
