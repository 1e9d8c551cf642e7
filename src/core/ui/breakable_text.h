#pragma once

#include <QString>

// A label's word wrap breaks only between words, so one long word (a German compound, a hash,
// a token a model made up) sets the label's narrowest width and pushes its column past the
// window. These give such words places to break: a zero-width space after every
// `breakEvery` letters of a run of more than `longest` letters without a break. What a reader
// sees and hears is unchanged.
namespace BreakableText {

constexpr int longest = 24;
constexpr int breakEvery = 12;

// Plain text.
QString plain(const QString &text);
// Rich text: only the text between tags is touched, and character references stay whole.
QString rich(const QString &html);

} // namespace BreakableText
