#pragma once

#include <QString>

#include <optional>

// The line under the first dictated words that compares speaking with typing them at 40 words
// a minute; none when there is no take or typing would not have been slower.
std::optional<QString> typingComparisonText(const std::optional<QString> &recognized, double speechSeconds);

// What a screen reader announces when the first words are shown.
QString firstWordsAnnouncement(const std::optional<QString> &recognized, double speechSeconds);
