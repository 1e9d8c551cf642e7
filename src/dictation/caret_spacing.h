#pragma once

#include <QString>

#include <optional>

// Keeps a take from being glued to the word it lands after: a take pasted right behind a word,
// a number or a sentence's end gets one space in front of it. Only what is pasted changes;
// history keeps the transcript as it was.
namespace CaretSpacing {

// Whether text that follows this character wants a space between: letters and digits of
// scripts that separate words with spaces, and closing punctuation.
bool wantsSpaceAfter(char32_t before);

// `text` as it is to be inserted after `beforeCaret` (the character before the caret; absent
// where the field does not tell, and then `text` is inserted as it is).
QString textToInsert(const QString &text, const std::optional<QString> &beforeCaret);

} // namespace CaretSpacing
