/*
 * Puts zero-width spaces into long unbroken runs of text so that they can wrap. plain treats its
 * whole input as text; rich copies tags untouched and handles each stretch between them
 * separately, so a run starts afresh after a tag. Both count in drawn characters, which keeps a
 * break out of a surrogate pair or a character reference.
 */
#include "core/ui/breakable_text.h"

#include <QList>

namespace BreakableText {

namespace {

constexpr QChar zeroWidthSpace(0x200B);

// The text cut into what is drawn as one character: a surrogate pair, and in rich text a
// character reference ("&amp;").
QList<QStringView> units(QStringView text, bool rich)
{
    QList<QStringView> list;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            length = 2;
        } else if (rich && text[i] == QLatin1Char('&')) {
            const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i);
            // For "&amp;" the distance is 4 and the length 5. An ampersand with no semicolon close
            // by counts as a single character.
            if (semicolon > i && semicolon - i <= 10)
                length = semicolon - i + 1;
        }
        list.append(text.mid(i, length));
        i += length;
    }
    return list;
}

bool isBreak(QStringView unit)
{
    // Longer units never end a run, so "&nbsp;" counts as part of it.
    if (unit.size() != 1)
        return false;
    const QChar c = unit.front();
    return c.isSpace() || c == zeroWidthSpace || c == QLatin1Char('-') || c == QChar(0x00AD);
}

void appendBroken(QString &out, QStringView text, bool rich)
{
    const QList<QStringView> list = units(text, rich);
    qsizetype start = 0;
    while (start < list.size()) {
        qsizetype end = start;
        while (end < list.size() && !isBreak(list[end]))
            ++end;
        const qsizetype run = end - start;
        for (qsizetype i = start; i < end; ++i) {
            out.append(list[i]);
            const qsizetype done = i - start + 1;
            // Were breakEvery 4, a long enough run of 8 would get one space, after the fourth
            // character: none is added at the run's end.
            if (run > longest && done % breakEvery == 0 && done < run)
                out.append(zeroWidthSpace);
        }
        if (end < list.size())
            out.append(list[end]);
        start = end + 1;
    }
}

} // namespace

QString plain(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / breakEvery);
    appendBroken(out, text, false);
    return out;
}

QString rich(const QString &html)
{
    QString out;
    out.reserve(html.size() + html.size() / breakEvery);
    qsizetype i = 0;
    while (i < html.size()) {
        if (html[i] == QLatin1Char('<')) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), i);
            // An unclosed tag takes the rest of the text with it, unchanged.
            const qsizetype end = close < 0 ? html.size() : close + 1;
            out.append(QStringView(html).mid(i, end - i));
            i = end;
            continue;
        }
        qsizetype next = html.indexOf(QLatin1Char('<'), i);
        if (next < 0)
            next = html.size();
        appendBroken(out, QStringView(html).mid(i, next - i), true);
        i = next;
    }
    return out;
}

} // namespace BreakableText
