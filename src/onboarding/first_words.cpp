/*
 * Sets the time spent speaking against the time typing would take, and builds the announcement
 * that ends with this comparison when there is one.
 */
#include "onboarding/first_words.h"

#include "core/format_grouped_integer.h"
#include "core/text.h"

#include <cmath>

std::optional<QString> typingComparisonText(const std::optional<QString> &recognized, double speechSeconds)
{
    if (!recognized || recognized->isEmpty())
        return std::nullopt;
    const int words = Text::wordCount(*recognized);
    // A rounded time below 2, zero included, counts as one second.
    qint64 spoken = qint64(std::round(speechSeconds));
    if (spoken < 2)
        spoken = 1;
    // At 40 words a minute, 12 words take 18 s: speaking for 5 s gives a comparison, for 18 s or
    // more none.
    const qint64 typing = qint64(std::round(words / 40.0 * 60.0));
    if (spoken >= typing)
        return std::nullopt;
    // Both figures carry their unit: "would have taken 216." alone leaves the reader guessing.
    auto seconds = [](qint64 value) { return value == 1 ? QStringLiteral("second") : QStringLiteral("seconds"); };
    return QStringLiteral("You spoke for %1 %2. Typing that would have taken %3 %4.")
        .arg(formatGroupedInteger(spoken), seconds(spoken), formatGroupedInteger(typing), seconds(typing));
}

QString firstWordsAnnouncement(const std::optional<QString> &recognized, double speechSeconds)
{
    QString text = QStringLiteral("Your first words: ") + recognized.value_or(QString());
    if (const auto comparison = typingComparisonText(recognized, speechSeconds))
        text += QStringLiteral(". ") + *comparison;
    return text;
}
