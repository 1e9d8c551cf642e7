/*
 * Shows one dictation result as a painted card: a status line, a notice, the text folded to a few
 * lines, and the buttons that act on it. Data enters through setEntry, which reuses the same
 * widgets, and clicks on Copy and Dismiss leave as signals for the owner to handle. The folded
 * text works out for itself whether it had to be cut and signals when that changes, and the row
 * shows or hides its fold button accordingly. Colours arrive separately: the constructor does not
 * call restyle, so the owner calls it after building a row and again when the scheme changes.
 */
#include "dictation/ui/pending_result_row.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/app_buttons.h"
#include "core/ui/focus_ring.h"
#include "core/ui/palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// Alpha is written as a fraction with three decimals, so an alpha of 128 out of 255 comes out as
// 0.502.
QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Changes a copy of the widget's own palette and sets it back, so the roles not named here keep
// their colours.
void setInk(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QFont scaled(QFont font, double scale, bool bold)
{
    // A font sized in pixels reports a point size of -1; its size is then left alone and only the
    // weight changes.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

// "“the first words of the result…”", for the names of the buttons that act on it.
QString quoted(const QString &text)
{
    constexpr int shown = 40;
    // Line breaks and runs of spaces are collapsed before the length is measured, so they do not
    // use up the 40 characters. A text of exactly 40 stays whole; one of 41 loses its last
    // character and gains an ellipsis.
    QString simple = text.simplified();
    if (simple.size() > shown)
        simple = simple.left(shown).trimmed() + QChar(0x2026);
    return QStringLiteral("\u201C%1\u201D").arg(simple);
}

} // namespace

FoldedText::FoldedText(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    // The text is shown literally, so a result that happens to contain markup is not rendered as
    // rich text.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Cut on purpose while folded, with an ellipsis: the layout audit leaves it alone.
    setProperty("elidesText", true);
}

void FoldedText::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    setAccessibleDescription(text);
    refold();
}

void FoldedText::setUnfolded(bool unfolded)
{
    if (unfolded == m_unfolded)
        return;
    m_unfolded = unfolded;
    refold();
}

void FoldedText::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Wrapping depends on the width, so what fits in the folded lines has to be worked out again
    // after each resize.
    refold();
}

// Lays the full text out line by line at the current width to find where the folded form ends.
// While unfolded, or before the label has any width, the whole text is shown and nothing counts as
// cut.
void FoldedText::refold()
{
    QString shown = m_full;
    bool cut = false;
    const int width = contentsRect().width();
    if (!m_unfolded && width > 0) {
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int end = 0;
        int lines = 0;
        int lastStart = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The fifth line is created only to prove that more text follows. The loop stops
            // before recording it, so lastStart and end still describe the fourth line, the last
            // one shown.
            if (++lines > foldedLines) {
                cut = true;
                break;
            }
            lastStart = line.textStart();
            end = line.textStart() + line.textLength();
        }
        layout.endLayout();
        if (cut) {
            // The last shown line ends with an ellipsis where its words fit with it.
            const QString last = m_full.mid(lastStart, end - lastStart).trimmed();
            // The ellipsis is added before eliding so that a short last line gets one too: if it
            // fits it comes back unchanged, otherwise it is shortened to the width.
            const QString elided = fontMetrics().elidedText(last + QChar(0x2026), Qt::ElideRight, width);
            QString tail = elided.endsWith(QChar(0x2026)) ? elided : last;
            if (!tail.endsWith(QChar(0x2026))) {
                // Fallback for an elided string that does not end in this ellipsis character:
                // characters come off one by one until the rest fits together with it, or nothing
                // is left.
                while (!tail.isEmpty() && fontMetrics().horizontalAdvance(tail + QChar(0x2026)) > width)
                    tail.chop(1);
                tail = tail.trimmed() + QChar(0x2026);
            }
            shown = m_full.left(lastStart) + tail;
        }
    }
    // Setting the text can trigger another layout pass and resize; skipping an unchanged text lets
    // that settle.
    if (shown != text())
        setText(shown);
    if (cut != m_cut) {
        // Stored before the signal, because the listener reads isCut() straight away. Unfolding a
        // cut text also lands here, as the flag is false while everything is shown.
        m_cut = cut;
        emit cutChanged();
    }
}

PendingResultRow::PendingResultRow(const DictationLifecycle::Pending &entry, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("resultRow"));
    // A card a screen reader names as the focus enters it: what became of the result and why,
    // which are drawn as plain lines that the keyboard never stops on.
    AccessibleControls::setSection(this);
    setProperty("resultId", entry.id.toString(QUuid::WithoutBraces));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(scaled(font(), 0.85, true));
    texts->addWidget(m_status);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(scaled(font(), 1.0, true));
    texts->addWidget(m_notice);
    header->addLayout(texts, 1);

    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setAutoDefault(false);
    m_dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    m_dismiss->setObjectName(QStringLiteral("dismiss"));
    m_dismiss->setAutoDefault(false);
    header->addWidget(m_copy, 0, Qt::AlignTop);
    header->addWidget(m_dismiss, 0, Qt::AlignTop);
    column->addLayout(header);

    m_text = new FoldedText(this);
    m_text->setObjectName(QStringLiteral("text"));
    column->addWidget(m_text);

    m_fold = new QPushButton(this);
    m_fold->setObjectName(QStringLiteral("showAll"));
    m_fold->setCursor(Qt::PointingHandCursor);
    m_fold->setAutoDefault(false);
    FocusRing::attach(
        m_fold, [] { return Palette::accentMid(); }, 4);
    column->addWidget(m_fold, 0, Qt::AlignLeft);

    connect(m_copy, &QPushButton::clicked, this, &PendingResultRow::copyRequested);
    connect(m_dismiss, &QPushButton::clicked, this, &PendingResultRow::dismissRequested);
    connect(m_fold, &QPushButton::clicked, this, [this] {
        // The explicit update below is needed because cutChanged may stay silent. If the row was
        // widened while unfolded and the text now fits, folding leaves the flag false, yet the
        // button still has to be relabelled and hidden.
        m_text->setUnfolded(!m_text->isUnfolded());
        updateFoldButton();
    });
    connect(m_text, &FoldedText::cutChanged, this, &PendingResultRow::updateFoldButton);
    // Comes after all the child widgets exist, since setEntry writes to them without checking.
    setEntry(entry);
    updateFoldButton();
}

// Fills the existing widgets from the entry, both at construction and for later changes. The
// unfolded state is not touched, so a row the user opened stays open.
void PendingResultRow::setEntry(const DictationLifecycle::Pending &entry)
{
    m_status->setText(entry.completed ? QStringLiteral("Copied or paste dispatched")
                                      : QStringLiteral("Waiting for Copy"));
    m_notice->setText(entry.notice);
    setAccessibleName(AccessibleAnnouncement::spokenForm(m_status->text() + QStringLiteral(" — ") + entry.notice));
    m_text->setFullText(entry.text);
    const QString what = quoted(entry.text);
    m_copy->setAccessibleName(QStringLiteral("Copy %1").arg(what));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss %1").arg(what));
    // A new text can leave the cut flag as it was, in which case no signal comes, but the fold
    // button's accessible name quotes the text and must follow it.
    updateFoldButton();
}

void PendingResultRow::updateFoldButton()
{
    const bool unfolded = m_text->isUnfolded();
    m_fold->setText(unfolded ? QStringLiteral("Show less") : QStringLiteral("Show all"));
    // Each row has one: the name says which result it opens.
    const QString what = quoted(m_text->fullText());
    m_fold->setAccessibleName(unfolded ? QStringLiteral("Show less of %1").arg(what)
                                       : QStringLiteral("Show all of %1").arg(what));
    // Shown while there is more to see, or while all of it is shown.
    m_fold->setVisible(unfolded || m_text->isCut());
}

void PendingResultRow::restyle(bool dark)
{
    // Kept for paintEvent, which picks the card's fill and border from it.
    m_dark = dark;
    const QColor ink = dark ? Palette::inkDark() : Palette::inkLight();
    const QColor secondary = dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    const QColor accentInk = dark ? Palette::accentDark() : Palette::accentLight();
    setInk(m_status, secondary);
    setInk(m_notice, ink);
    setInk(m_text, ink);
    AppButtons::style(m_copy, AppButtons::Kind::primary, dark);
    AppButtons::style(m_dismiss, AppButtons::Kind::quiet, dark);
    m_fold->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 0; }")
            .arg(css(accentInk)));
    // The card is painted by the row itself, so the new scheme shows only after a repaint.
    update();
}

void PendingResultRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset centres the one-pixel border inside the widget; on the bare rectangle
    // half of the stroke would be clipped away.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(card, m_dark ? Palette::cardFillDark().lighter(118) : Palette::cardFillLight());
    painter.strokePath(card, QPen(m_dark ? QColor(255, 255, 255, 23) : QColor(0, 0, 0, 20), 1));
}
