/*
 * Keeps a read-only text edit exactly as tall as its laid-out text. A change in the document's
 * size leads to fitHeight, which fixes the widget's height, and both size hints pass that height
 * on to the surrounding layout. The last text set is kept, so that a continuation can be told from
 * a new text.
 */
#include "meetings/ui/transcript_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

TranscriptTextView::TranscriptTextView(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // One long word (a compound, a token the model made up) breaks rather than widening the column.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab reaches it and leaves it again; a screen reader reads it line by line with the arrows.
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TranscriptTextView::fitHeight);
    fitHeight();
}

void TranscriptTextView::setTranscript(const QString &text)
{
    if (text == m_text)
        return;
    // A line break must follow the old text: "a\nb" to "a\nb\nc" inserts just "\nc", while "a\nb"
    // to "a\nbc" changes the last line and sets everything anew.
    if (!m_text.isEmpty() && text.size() > m_text.size() && text.startsWith(m_text)
        && text.at(m_text.size()) == u'\n') {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(m_text.size()));
    } else {
        setPlainText(text);
    }
    m_text = text;
}

void TranscriptTextView::fitHeight()
{
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    // setFixedHeight sets minimum and maximum alike, so maximumHeight() is the height fitted last.
    // Rounding up keeps a fractional last line whole: 40.2 becomes 41.
    if (height != maximumHeight())
        setFixedHeight(height);
}

QSize TranscriptTextView::sizeHint() const
{
    return {QTextEdit::sizeHint().width(), maximumHeight()};
}

QSize TranscriptTextView::minimumSizeHint() const
{
    return {0, maximumHeight()};
}

void TranscriptTextView::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent widget.
    event->ignore();
}
