/*
 * Examines and cuts UTF-16 text by code point, grapheme cluster or word. Trimming, code point
 * comparison and white-space word counting step through a view with codePointAt or
 * codePointBefore, which report how many units to move. The grapheme functions walk ICU boundaries
 * over the string instead, and comparableWords converts to UCS-4 first. No state is kept between
 * calls.
 */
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

// Mirror of codePointAt for walking backwards: `end` is exclusive and must be at least 1.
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

// The predicate sees whole code points. For " a\t", begin stops at 1 and end at 2, leaving "a". If
// everything is trimmed, begin reaches the end, the second loop never runs and the result is
// empty.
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

// Marks count so that "e" + U+0301 stays inside one word instead of splitting it.
bool isLetterOrMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The iterator refers to `storage`, which in turn borrows the buffer of `text`: both must outlive
// the iterator and stay unchanged while it is used. Null when ICU cannot create one.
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
    // A QChar holds one unit, so larger values are ruled out first: U+10020 cut to 16 bits would
    // look like a space.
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
    // Identical units need no normalising, which spares two copies.
    if (a == b)
        return true;
    return a.toString().normalized(QString::NormalizationForm_C)
        == b.toString().normalized(QString::NormalizationForm_C);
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
    // Boundaries are UTF-16 offsets, so the last one can go straight to left(). With "e" + U+0301
    // + "x", a count of 1 ends at 2; a count of 3 runs out of boundaries and returns the whole
    // text.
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
    // The boundary at 0 is not counted, only the end of each cluster, so empty text gives 0.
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
        // U+E000 against U+10000 gives -1 here, although the first unit of the latter, 0xD800, is
        // smaller.
        if (x != y)
            return x < y ? -1 : 1;
        i += m;
        j += n;
    }
    // One text is a prefix of the other, and the longer sorts later.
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
        // Counted on entering a word, so runs of white space add nothing: " a  b" gives 2.
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

QStringList comparableWords(const QString &text)
{
    QStringList words;
    QString current;
    for (const char32_t c : text.toLower().toUcs4()) {
        if (isLetterOrMark(c)) {
            current += QString::fromUcs4(&c, 1);
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    // The last word has no separator after it to close it.
    if (!current.isEmpty())
        words.append(current);
    return words;
}

bool isPunctuation(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

} // namespace Text
