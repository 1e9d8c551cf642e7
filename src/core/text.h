#pragma once

#include <QString>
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

// Words are the runs between white space (see isWhitespace).
qsizetype wordCount(QStringView text);

} // namespace Text
