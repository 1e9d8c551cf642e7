/*
 * Turns a feedback form into a prefilled mailto: link. UsageSnapshot::make() gathers the figures
 * from the history, text() lays them out beneath the user's message, and mailtoURL() encodes the
 * result together with a subject naming the category. Nothing is sent from here; the caller gets a
 * URL to open. The wording is English whatever the locale.
 */
#include "community/feedback_composer.h"

#include "core/app_version.h"
#include "core/locale_dates.h"
#include "settings/history_store.h"

#include <QLocale>
#include <QStringList>
#include <QUrlQuery>

#include <cmath>

namespace Feedback {

// These texts serve as the mail's subject and as the keys that fromRawValue() matches exactly,
// case included. Changing one means that a value kept under the old text is no longer recognised.
QString rawValue(FeedbackCategory category)
{
    switch (category) {
    case FeedbackCategory::bug:
        return QStringLiteral("Something's broken");
    case FeedbackCategory::idea:
        return QStringLiteral("Feature idea");
    case FeedbackCategory::praise:
        return QStringLiteral("Just saying thanks");
    case FeedbackCategory::other:
        return QStringLiteral("Something else");
    }
    return {};
}

std::optional<FeedbackCategory> fromRawValue(const QString &raw)
{
    for (FeedbackCategory category : allCategories()) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}

QString shortLabel(FeedbackCategory category)
{
    switch (category) {
    case FeedbackCategory::bug:
        return QStringLiteral("Bug");
    case FeedbackCategory::idea:
        return QStringLiteral("Idea");
    case FeedbackCategory::praise:
        return QStringLiteral("Thanks");
    case FeedbackCategory::other:
        return QStringLiteral("Other");
    }
    return {};
}

QList<FeedbackCategory> allCategories()
{
    // The list is written by hand: a category missing here is never found by fromRawValue(), even
    // if rawValue() knows it.
    return {FeedbackCategory::bug, FeedbackCategory::idea, FeedbackCategory::praise, FeedbackCategory::other};
}

QString contactAddress()
{
    return QStringLiteral("feedback@vantelo.app");
}

bool canSend(const QString &message)
{
    return !message.trimmed().isEmpty();
}

QUrl mailtoURL(FeedbackCategory category, const QString &message, const QString &contact, const UsageSnapshot &snapshot)
{
    // Trimming the contact matters: one made of spaces becomes empty, and text() then leaves out
    // the "Reply to: " line. An empty message is not refused here; canSend() is the check for
    // that.
    const QString body = snapshot.text(message.trimmed(), contact.trimmed());
    const QString subject = QStringLiteral("Vantelo feedback: ") + rawValue(category);
    // Every reserved character is escaped, so "&", "=", "+", "#" and line breaks reach the mail
    // program as themselves (RFC 6068).
    const QByteArray encoded = "mailto:" + contactAddress().toUtf8() + "?subject=" + QUrl::toPercentEncoding(subject)
        + "&body=" + QUrl::toPercentEncoding(body);
    // The text is already percent-encoded, so it is parsed as such: "Feature idea" stands in it as
    // Feature%20idea. Strict mode yields an invalid URL instead of repairing a malformed one.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

} // namespace Feedback

QString UsageSnapshot::formatTimeBack(qint64 words)
{
    // Rounded before the split into hours, so the minutes part stays below 60: 2,379 words give
    // "59m", 2,380 give 59.5, hence 60 and "1h 0m". Twenty words already count as "1m", nineteen
    // as "0m".
    const qint64 minutes = qint64(std::round(double(words) / 40.0));
    if (minutes >= 60)
        return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60)
            + QStringLiteral("m");
    return QString::number(minutes) + QStringLiteral("m");
}

QString UsageSnapshot::formatUsingSince(const std::optional<QDateTime> &firstUse)
{
    if (!firstUse)
        return QStringLiteral("unknown");
    // Part of an English message: the month's English name, whatever the locale.
    const QDate date = firstUse->toLocalTime().date();
    return LocaleDates::englishMonthName(date.month()) + QLatin1Char(' ') + QString::number(date.year());
}

UsageSnapshot UsageSnapshot::make(const HistoryStore &history, const std::optional<QDateTime> &firstUse)
{
    UsageSnapshot snapshot;
    snapshot.appVersion = QStringLiteral("v") + AppVersion::current();
    snapshot.usingSince = formatUsingSince(firstUse);
    snapshot.totalWords = history.totalWords();
    // Derived from the field just set, so totalWords has to be filled first.
    snapshot.timeBack = formatTimeBack(snapshot.totalWords);
    snapshot.streakDays = history.streakDays();
    snapshot.lastWeekMinutes = history.lastWeekMinutes();
    snapshot.totalTakes = history.entries().size();
    return snapshot;
}

QString UsageSnapshot::text(const QString &message, const QString &replyAddress) const
{
    QStringList minutes;
    for (qint64 value : lastWeekMinutes)
        minutes.append(QString::number(value));
    // The message goes in unchanged; mailtoURL() has trimmed it.
    QStringList lines{message, QString(), QStringLiteral("\u2014")};
    if (!replyAddress.isEmpty())
        lines.append(QStringLiteral("Reply to: ") + replyAddress);
    // Without a reply address the separator is followed directly by this blank line. An empty week
    // list leaves its label with nothing after it.
    lines << QString() << QStringLiteral("Usage snapshot (aggregate counts only \u2014 no dictated text):")
          << QStringLiteral("  App version: ") + appVersion << QStringLiteral("  Using since: ") + usingSince
          << QStringLiteral("  Total words dictated: ") + QString::number(totalWords)
          << QStringLiteral("  Total time back: ") + timeBack
          << QStringLiteral("  Current streak: ") + QString::number(streakDays) + QStringLiteral(" day(s)")
          << QStringLiteral("  Last 7 days (minutes returned): ") + minutes.join(QStringLiteral(", "))
          << QStringLiteral("  Total takes recorded: ") + QString::number(totalTakes);
    return lines.join(QLatin1Char('\n'));
}
