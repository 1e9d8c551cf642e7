/*
 * Wraps CLD2 for language detection and ICU for sentence boundaries. Doubtful or failed library
 * results become plain values: no language, or the whole text as one sentence. The functions keep
 * no state between calls.
 */
#include "cleanup/natural_language.h"

#include <cld2/public/compact_lang_det.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace NaturalLanguage {

std::optional<QString> dominantLanguage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    bool reliable = false;
    int validPrefix = 0;
    // The `true` marks the input as plain text, so CLD2 does not skip HTML tags in it.
    const CLD2::Language language
        = CLD2::DetectLanguageCheckUTF8(utf8.constData(), int(utf8.size()), true, &reliable, &validPrefix);
    if (!reliable || language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char *code = CLD2::LanguageCode(language);
    if (!code || !*code)
        return std::nullopt;
    return QString::fromLatin1(code);
}

QStringList sentences(const QString &text)
{
    QStringList result;
    if (text.isEmpty())
        return result;
    UErrorCode status = U_ZERO_ERROR;
    // Standard abbreviation suppressions keep "Mr. Smith" in one sentence.
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createSentenceInstance(icu::Locale::createFromName("en@ss=standard"), status));
    // Without a breaker, text that is not blank still counts as one sentence and not as none.
    if (U_FAILURE(status) || !breaker) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
        return result;
    }
    // This string only borrows the buffer of `text`, which must stay unchanged while the breaker
    // is in use. ICU and QString both count UTF-16 units, so the boundaries below fit text.mid().
    const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    breaker->setText(unicode);
    int32_t start = breaker->first();
    // Each boundary ends one piece and starts the next: "Hi. Go on." has boundaries 0, 4 and 10,
    // giving "Hi." and "Go on." after trimming.
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
        const QString piece = text.mid(start, end - start).trimmed();
        if (!piece.isEmpty())
            result.append(piece);
    }
    return result;
}

qsizetype sentenceCount(const QString &text)
{
    return sentences(text).size();
}

} // namespace NaturalLanguage
