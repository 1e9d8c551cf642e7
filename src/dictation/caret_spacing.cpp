#include "dictation/caret_spacing.h"

#include <QList>

namespace CaretSpacing {

namespace {

// Scripts written without spaces between words: a space there would be a wrong character.
bool writtenWithoutSpaces(char32_t character)
{
    switch (QChar::script(character)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Tibetan:
        return true;
    default:
        return false;
    }
}

bool isClosingPunctuation(char32_t character)
{
    switch (QChar::category(character)) {
    case QChar::Punctuation_Close: // ) ] }
    case QChar::Punctuation_FinalQuote: // ’ ” »
        return true;
    default:
        break;
    }
    // Straight quotes open as often as they close, and are left alone.
    static const QString sentenceMarks = QStringLiteral(".,;:!?%\u2026");
    return character < 0x10000 && sentenceMarks.contains(QChar(char16_t(character)));
}

} // namespace

bool wantsSpaceAfter(char32_t before)
{
    if (QChar::isLetterOrNumber(before))
        return !writtenWithoutSpaces(before);
    return isClosingPunctuation(before);
}

QString textToInsert(const QString &text, const std::optional<QString> &beforeCaret)
{
    if (!beforeCaret || beforeCaret->isEmpty() || text.isEmpty())
        return text;
    const auto before = beforeCaret->toUcs4();
    const auto first = text.left(2).toUcs4();
    if (before.isEmpty() || first.isEmpty())
        return text;
    // A take that brings its own space, starts with a closing mark or with a script written
    // without spaces is inserted as it is.
    if (QChar::isSpace(first.front()) || isClosingPunctuation(first.front()) || writtenWithoutSpaces(first.front()))
        return text;
    return wantsSpaceAfter(before.back()) ? QLatin1Char(' ') + text : text;
}

} // namespace CaretSpacing
