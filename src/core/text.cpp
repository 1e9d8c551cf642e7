#include "core/text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace Text {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The code point starting at `i` and its length in UTF-16 units. A lone surrogate stands
// for itself, so malformed text is still walked one unit at a time.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype *length)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *length = 1;
    return c.unicode();
}

char32_t codePointBefore(QStringView text, qsizetype end, qsizetype *length)
{
    const QChar c = text[end - 1];
    if (c.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text[end - 2], c);
    }
    *length = 1;
    return c.unicode();
}

template <typename Predicate>
QString trimBy(QStringView text, Predicate isTrimmed)
{
    qsizetype begin = 0;
    qsizetype length = 0;
    while (begin < text.size() && isTrimmed(codePointAt(text, begin, &length)))
        begin += length;
    qsizetype end = text.size();
    while (end > begin && isTrimmed(codePointBefore(text, end, &length)))
        end -= length;
    return text.mid(begin, end - begin).toString();
}

std::unique_ptr<icu::BreakIterator> graphemeIterator(const QString &text, icu::UnicodeString &storage)
{
    storage = icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return nullptr;
    it->setText(storage);
    return it;
}

} // namespace

QString trimmed(QStringView text)
{
    return trimBy(text, [](char32_t c) { return c < 0x10000 && isSpaceOrTab(QChar(c)); });
}

QString trimmedWhitespace(QStringView text)
{
    return trimBy(text, isWhitespace);
}

bool isWhitespace(char32_t codePoint)
{
    return u_isUWhiteSpace(UChar32(codePoint));
}

bool equalNFC(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    return a.toString().normalized(QString::NormalizationForm_C) == b.toString().normalized(QString::NormalizationForm_C);
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    icu::UnicodeString storage;
    auto it = graphemeIterator(text, storage);
    if (!it)
        return text.left(count);
    it->first();
    int32_t end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            return text;
        end = next;
    }
    return text.left(end);
}

qsizetype graphemeCount(const QString &text)
{
    icu::UnicodeString storage;
    auto it = graphemeIterator(text, storage);
    if (!it)
        return text.size();
    qsizetype count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

int compareCodePoints(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        qsizetype m = 0;
        qsizetype n = 0;
        const char32_t x = codePointAt(a, i, &m);
        const char32_t y = codePointAt(b, j, &n);
        if (x != y)
            return x < y ? -1 : 1;
        i += m;
        j += n;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

int compareNFC(QStringView a, QStringView b)
{
    return compareCodePoints(a.toString().normalized(QString::NormalizationForm_C),
                             b.toString().normalized(QString::NormalizationForm_C));
}

qsizetype wordCount(QStringView text)
{
    qsizetype count = 0;
    bool inWord = false;
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); i += length) {
        const bool space = isWhitespace(codePointAt(text, i, &length));
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

} // namespace Text
