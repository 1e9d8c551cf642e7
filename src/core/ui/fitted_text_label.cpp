#include "core/ui/fitted_text_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

namespace {

// Where the text shown in `maximumLines` lines ends, or -1 when the whole text fits.
qsizetype endOfLines(const QString &text, const QFont &font, int width, int maximumLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qsizetype end = -1;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (++lines > maximumLines) {
            more = true;
            break;
        }
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return more ? end : -1;
}

} // namespace

FittedTextLabel::FittedTextLabel(const QString &text, int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_maximumLines(std::max(maximumLines, 1))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFullText(text);
}

void FittedTextLabel::setFullText(const QString &text)
{
    m_fullText = text;
    refit();
}

QString FittedTextLabel::fitted(const QString &text, const QFont &font, int width, int maximumLines)
{
    if (width <= 0)
        return text;
    const qsizetype end = endOfLines(text, font, width, maximumLines);
    if (end < 0)
        return text;
    // Only what the allowed lines hold is tried: whole words come off its end until the rest and
    // its ellipsis fit. A long text costs one layout, not one per word.
    QString shown = text.left(end);
    while (!shown.isEmpty()) {
        const qsizetype space = shown.lastIndexOf(QLatin1Char(' '));
        shown = space > 0 ? shown.left(space) : shown.left(shown.size() - 1);
        shown = shown.trimmed();
        const QString candidate = shown + QStringLiteral("\u2026");
        if (endOfLines(candidate, font, width, maximumLines) < 0)
            return candidate;
    }
    return QStringLiteral("\u2026");
}

void FittedTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refit();
}

void FittedTextLabel::refit()
{
    const int width = contentsRect().width() - 2 * margin();
    const QString shown = fitted(m_fullText, font(), width, m_maximumLines);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
    if (shown != text())
        setText(shown);
}
