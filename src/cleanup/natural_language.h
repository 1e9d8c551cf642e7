#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Dominant-language detection and sentence splitting for plain text.
namespace NaturalLanguage {

// The ISO 639 code of the text's dominant language ("en", "de", "zh-Hant" …), or none when
// the text is too short or too mixed to tell reliably.
std::optional<QString> dominantLanguage(const QString &text);

// The sentences of the text in order, each with its trailing white space removed; pieces
// made only of white space are dropped.
QStringList sentences(const QString &text);

qsizetype sentenceCount(const QString &text);

} // namespace NaturalLanguage
