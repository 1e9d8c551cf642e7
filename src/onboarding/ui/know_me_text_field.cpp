/*
 * Combines a caption, a rounded frame and a line edit into one field. The frame is a plain widget
 * whose painting is done here through an event filter, using the colours stored by setColors() and
 * the edit's focus. Typing and Return in the edit are passed on as this widget's own signals.
 */
#include "onboarding/ui/know_me_text_field.h"

#include "core/ui/ui_font.h"
#include "onboarding/ui/ob_palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

KnowMeTextField::KnowMeTextField(const QString &label, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_frame(new QWidget(this))
    , m_edit(new QLineEdit(m_frame))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_label->setFont(UiFont::pixels(12.5));
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label);
    m_frame->setFixedHeight(36);
    auto *frameLayout = new QHBoxLayout(m_frame);
    frameLayout->setContentsMargins(12, 0, 12, 0);
    m_edit->setFrame(false);
    m_edit->setFont(UiFont::pixels(14));
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(label);
    // A screen reader reads an empty field's placeholder as if it were typed in; told as an
    // example, a sample name is not taken for the user's own.
    if (!placeholder.isEmpty())
        m_edit->setAccessibleDescription(QStringLiteral("For example, ") + placeholder);
    // The frame shows focus with its own ring, so the one macOS would add is turned off.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    frameLayout->addWidget(m_edit);
    layout->addWidget(m_frame);
    // Two filters: the frame's to paint it, the edit's to learn when focus comes and goes.
    m_frame->installEventFilter(this);
    m_edit->installEventFilter(this);
    // Passes on the user's edits; a call to setText() does not raise this signal.
    connect(m_edit, &QLineEdit::textEdited, this, &KnowMeTextField::textEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &KnowMeTextField::committed);
}

QString KnowMeTextField::text() const
{
    return m_edit->text();
}

void KnowMeTextField::setText(const QString &text)
{
    // Writing the same text again would move the cursor to the end and drop the selection.
    if (m_edit->text() != text)
        m_edit->setText(text);
}

void KnowMeTextField::setColors(const QColor &ink, const QColor &ink2, const QColor &fill, const QColor &accent)
{
    m_fill = fill;
    m_accent = accent;
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, ink2);
    m_label->setPalette(labelPalette);
    QPalette editPalette = m_edit->palette();
    editPalette.setColor(QPalette::Text, ink);
    // Lets the fill painted on the frame show through the edit.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    // The example answer in the secondary ink itself: any lighter and it could not be read on the
    // field's fill.
    editPalette.setColor(QPalette::PlaceholderText, ink2);
    m_edit->setPalette(editPalette);
    // The frame's colours are kept in members, not in a palette, so a change needs an explicit
    // repaint.
    m_frame->update();
}

bool KnowMeTextField::eventFilter(QObject *watched, QEvent *event)
{
    // The ring lies on the frame, which is not repainted when its child's focus changes. The event
    // then goes on to the edit as usual.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_frame->update();
    if (watched == m_frame && event->type() == QEvent::Paint) {
        QPainter painter(m_frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(m_frame->rect()), 8, 8);
        if (m_edit->hasFocus()) {
            QColor ring = m_accent;
            ring.setAlphaF(0.45f);
            painter.setPen(QPen(ring, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(m_frame->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
        }
        // The frame's paint event ends here; the edit inside it still gets its own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
