#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text rules shared by stores, matching and statistics.
namespace Text {

// Without leading and trailing spaces (U+0020) and tabs (U+0009); other white space stays.
QString trimmed(QStringView text);

// Without leading and trailing white space of any kind, line breaks included.
QString trimmedWhitespace(QStringView text);

// True for every code point with the Unicode White_Space property (U+0085, U+00A0, U+2003
// and line breaks included; U+200B ZERO WIDTH SPACE is not white space).
bool isWhitespace(char32_t codePoint);

// Canonical equivalence: equal after NFC normalisation ("é" precomposed == "e" + U+0301).
bool equalNFC(QStringView a, QStringView b);

// The first `count` user-perceived characters (extended grapheme clusters): never splits a
// combining sequence, an emoji sequence or a surrogate pair.
QString graphemePrefix(const QString &text, qsizetype count);
qsizetype graphemeCount(const QString &text);

// Order by Unicode code point (not by UTF-16 unit, which puts U+10000.. before U+E000..).
// Negative, zero or positive.
int compareCodePoints(QStringView a, QStringView b);
// Code-point order of the NFC forms: canonically equivalent texts compare equal.
int compareNFC(QStringView a, QStringView b);

// Two notions of a word, each for its own use:
// - wordCount counts words as the user sees them: the runs between white space (see
//   isWhitespace), so "don't", "e-mail", "42" and "," are one word each. For statistics and for
//   telling whether anything was said.
// - comparableWords gives the words that carry what a text says, for comparing two texts or
//   looking words up: runs of letters (with the combining marks that belong to them), lower
//   case; digits, punctuation, symbols and white space only separate them ("Don't" gives
//   "don" and "t", "e-mail" gives "e" and "mail", "42" gives nothing).
qsizetype wordCount(QStringView text);
QStringList comparableWords(const QString &text);

// True for every code point of a Unicode punctuation category (connector, dash, open, close,
// initial and final quote, other); symbols such as "$" or "+" are not punctuation.
bool isPunctuation(char32_t codePoint);

} // namespace Text
