/*
 * Renders inline Markdown to rich text in one left-to-right scan. render() collects plain
 * characters until it meets an escape, a code span, a link or an emphasis delimiter, writes out
 * the plain stretch escaped, and then adds the markup. Link labels and emphasised text go through
 * render() again, so these nest, while the content of code spans is only escaped. An opener
 * without a matching closer stays in the text as ordinary characters.
 */
#include "meetings/meeting_inline_markdown.h"

namespace MeetingInlineMarkdown {

namespace {

QString escaped(QStringView text)
{
    return text.toString().toHtmlEscaped();
}

// Symbols count as well as punctuation, so an underscore next to a plus sign is still at a word's
// edge.
bool isPunctuationOrSpace(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}

// Renders text[from, to) with its emphasis, code spans and links.
QString render(QStringView text);

// The index of the closing delimiter for an opener of `delimiter` at `from`, or -1. The closer
// must follow a non-space character; a single-character delimiter must not be part of a double.
qsizetype findCloser(QStringView text, qsizetype from, QStringView delimiter)
{
    for (qsizetype i = from; i + delimiter.size() <= text.size(); ++i) {
        // Delimiters inside a code span must not close emphasis, so the scan jumps to the closing
        // backtick and the loop's increment steps past it. A backtick without a partner is treated
        // as an ordinary character.
        if (text[i] == u'`') {
            const qsizetype end = text.indexOf(u'`', i + 1);
            if (end >= 0) {
                i = end;
                continue;
            }
        }
        if (text.mid(i, delimiter.size()) != delimiter)
            continue;
        // A delimiter right at the start would enclose nothing, and one after a space cannot
        // close.
        if (i == from || text[i - 1].isSpace())
            continue;
        // Both characters of a double are skipped. In *a**b* the search starts at 1, passes over
        // the pair at 2 and 3, and returns 5.
        if (delimiter.size() == 1 && i + 1 < text.size() && text[i + 1] == delimiter[0]) {
            ++i;
            continue;
        }
        // "_" inside a word (snake_case) is not emphasis.
        if (delimiter[0] == u'_' && i + delimiter.size() < text.size()
            && !isPunctuationOrSpace(text[i + delimiter.size()]))
            continue;
        return i;
    }
    return -1;
}

QString render(QStringView text)
{
    QString out;
    // Everything before plainStart is already in the output, and the text from there to i is plain
    // and still to be written. Each branch that adds output flushes up to i first and then moves
    // plainStart behind what it consumed; otherwise text would be lost or doubled.
    qsizetype plainStart = 0;
    qsizetype i = 0;
    const auto flush = [&](qsizetype upTo) { out += escaped(text.mid(plainStart, upTo - plainStart)); };
    while (i < text.size()) {
        const QChar c = text[i];
        // Stepping over both characters keeps the escaped one from being read as a delimiter: \*
        // gives a plain star. A backslash before a letter stays visible.
        if (c == u'\\' && i + 1 < text.size() && text[i + 1].isPunct()) {
            flush(i);
            out += escaped(text.mid(i + 1, 1));
            i += 2;
            plainStart = i;
            continue;
        }
        if (c == u'`') {
            const qsizetype end = text.indexOf(u'`', i + 1);
            // False both for a missing closing backtick (-1) and for an empty pair, so this
            // backtick stays plain.
            if (end > i + 1) {
                flush(i);
                out += QStringLiteral("<code>") + escaped(text.mid(i + 1, end - i - 1)) + QStringLiteral("</code>");
                i = end + 1;
                plainStart = i;
                continue;
            }
        }
        if (c == u'[') {
            // The label ends at the first closing bracket; brackets inside a label are not
            // balanced.
            const qsizetype close = text.indexOf(u']', i + 1);
            if (close > i && close + 1 < text.size() && text[close + 1] == u'(') {
                // The destination ends at the parenthesis that balances its opening one.
                qsizetype paren = -1;
                int depth = 0;
                for (qsizetype j = close + 2; j < text.size(); ++j) {
                    if (text[j] == u'(') {
                        ++depth;
                    } else if (text[j] == u')') {
                        if (depth == 0) {
                            paren = j;
                            break;
                        }
                        --depth;
                    }
                }
                if (paren > close) {
                    flush(i);
                    // The label is always shorter than the text it came from, so the recursion
                    // ends.
                    const QString label = render(text.mid(i + 1, close - i - 1));
                    const QUrl url(text.mid(close + 2, paren - close - 2).trimmed().toString(), QUrl::TolerantMode);
                    // The address is percent-encoded and then HTML-escaped, so that a quote in it
                    // cannot end the href attribute.
                    if (isOpenableLink(url))
                        out += QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped()
                            + QStringLiteral("\">") + label + QStringLiteral("</a>");
                    else
                        out += label;
                    i = paren + 1;
                    plainStart = i;
                    continue;
                }
            }
        }
        if (c == u'*' || c == u'_') {
            const bool twice = i + 1 < text.size() && text[i + 1] == c;
            const QString delimiter = twice ? QString(2, c) : QString(c);
            const qsizetype contentStart = i + delimiter.size();
            // A delimiter followed by a space opens nothing, so 2 * 3 keeps its star. An
            // underscore must also stand at the start or after punctuation or a space, which
            // leaves snake_case alone.
            const bool opens = contentStart < text.size() && !text[contentStart].isSpace()
                && (c == u'*' || i == 0 || isPunctuationOrSpace(text[i - 1]));
            if (opens) {
                const qsizetype closer = findCloser(text, contentStart, delimiter);
                if (closer > contentStart) {
                    flush(i);
                    const QString tag = twice ? QStringLiteral("b") : QStringLiteral("i");
                    out += QLatin1Char('<') + tag + QLatin1Char('>')
                        + render(text.mid(contentStart, closer - contentStart)) + QStringLiteral("</") + tag
                        + QLatin1Char('>');
                    i = closer + delimiter.size();
                    plainStart = i;
                    continue;
                }
            }
            // A run of delimiters that opens nothing stays as characters.
            i += delimiter.size();
            continue;
        }
        ++i;
    }
    // Writes the plain text after the last markup, or the whole text when there was none.
    flush(text.size());
    return out;
}

} // namespace

QString toRichText(const QString &markdown)
{
    return render(markdown);
}

bool isOpenableLink(const QUrl &url)
{
    // The host check turns away relative addresses and forms such as mailto:, which have none; the
    // scheme check below turns away the rest, such as ftp.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace MeetingInlineMarkdown
