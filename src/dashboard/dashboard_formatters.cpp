/*
 * Builds the dashboard's English texts and number labels from the values passed in, keeping no
 * state between calls. Moments are turned into local time before their date or hour is read. The
 * larger sentences are put together from the small helpers, such as grouped() for digit grouping
 * and spelledCount() for small numbers. Where a text follows the locale, LocaleDates or QLocale
 * does the writing; the other words and units are fixed.
 */
#include "dashboard/dashboard_formatters.h"

#include "core/locale_dates.h"

#include "platform/push_to_talk_key_naming.h"
#include "settings/history_store.h"

#include <cmath>

namespace DashboardText {

QString grouped(qint64 value, const QLocale &locale)
{
    QLocale copy = locale;
    // The C locale leaves out group separators by default, so the option is cleared on a copy:
    // 12345 then reads 12,345 there too.
    copy.setNumberOptions(copy.numberOptions() & ~QLocale::OmitGroupSeparator);
    return copy.toString(value);
}

QString spelledCount(double value)
{
    static const char *const words[] = {"", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"};
    // The range check also guards the array index. 3.0 gives "Three", while 2.5 and 10 fall
    // through to "2.5" and "10.0".
    if (std::trunc(value) == value && value >= 0 && value <= 9)
        return QString::fromLatin1(words[int(value)]);
    return QString::asprintf("%.1f", value);
}

QString formatMinutes(qint64 minutes, const QLocale &locale)
{
    if (minutes < 60)
        return grouped(minutes, locale) + QStringLiteral(" m");
    // 125 minutes become "2 h 05 m": the remainder is padded to two digits, the hours are not.
    return grouped(minutes / 60, locale) + QStringLiteral(" h ") + QString::asprintf("%02lld", minutes % 60)
        + QStringLiteral(" m");
}

QLocale readableLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString counted(qint64 count, const QString &singular, const QString &plural, const QLocale &locale)
{
    return grouped(count, locale) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QString excerpt(const QString &text, qsizetype limit)
{
    const QString line = text.simplified();
    if (line.size() <= limit)
        return line;
    // The search starts at index `limit`, one past the longest cut, so a word ending exactly there
    // stays whole. With a limit of 40, a last space at 33 cuts there; one at 12 would lose too
    // much, so the text is cut at 40, as it is when no space is found (-1).
    const qsizetype space = line.lastIndexOf(QLatin1Char(' '), limit);
    return line.left(space > limit / 2 ? space : limit);
}

QStringList weekdayLetters(const QDateTime &now, const QLocale &givenLocale)
{
    const QLocale locale = readableLocale(givenLocale);
    const QDateTime local = now.toLocalTime();
    QStringList letters;
    for (int offset = -6; offset <= 0; ++offset) {
        QDateTime day = local.addDays(offset);
        // A shifted day that comes out invalid is replaced by today, which keeps the list at seven
        // letters.
        if (!day.isValid())
            day = local;
        letters.append(locale.dayName(day.date().dayOfWeek(), QLocale::NarrowFormat));
    }
    return letters;
}

QList<QPair<QString, QString>> timeBackFigure(qint64 minutes)
{
    if (minutes >= 60)
        return {{QString::number(minutes / 60), QStringLiteral("h")},
                {QString::number(minutes % 60), QStringLiteral("m")}};
    return {{QString::number(minutes), QStringLiteral("m")}};
}

QString timeBackSubtitle(qint64 minutes, Hotkey hotkey, const std::optional<QDateTime> &firstUseDate,
                         const QLocale &locale)
{
    Q_UNUSED(locale); // the sentence is English, and so is its month
    if (minutes < 1)
        return QStringLiteral("Hold ") + pushToTalkKeySymbol(hotkey)
            + QStringLiteral(" anywhere and talk. This is where the time you get back shows up.");
    // A working day counts as 480 minutes. This test uses the unrounded value, so 479 minutes
    // still get the sentence without a number.
    const double days = double(minutes) / 480.0;
    QString head;
    if (days < 1) {
        head = QStringLiteral("Time you didn't spend typing");
    } else {
        // Rounding to a tenth first lets the singular catch near misses: 500 minutes are 1.04
        // days, rounded to 1.0, so "One working day". 960 minutes give "Two working days" and 1200
        // give "2.5 working days".
        const double rounded = std::round(days * 10.0) / 10.0; // std::round: halves away from zero
        if (rounded == 1.0)
            head = QStringLiteral("One working day you didn't spend typing");
        else
            head = spelledCount(rounded) + QStringLiteral(" working days you didn't spend typing");
    }
    if (firstUseDate)
        // An English sentence takes the English month name, whatever the locale.
        head += QStringLiteral(", since ") + LocaleDates::englishMonthName(firstUseDate->toLocalTime().date().month());
    return head + QLatin1Char('.');
}

QString firstWordsDateLine(const QDateTime &timestamp, const QString &app, const QLocale &locale)
{
    const QDateTime local = timestamp.toLocalTime();
    return LocaleDates::dayMonth(local.date(), locale) + QStringLiteral(", ") + timeOfDay(timestamp, locale)
        + QStringLiteral(" \u00B7 in ") + app;
}

QString timeOfDay(const QDateTime &timestamp, const QLocale &locale)
{
    return LocaleDates::time(timestamp.toLocalTime().time(), locale);
}

QString updateStatusLabel(const UpdateCheckStatus &status)
{
    // A running check hides the result of the one before it.
    if (status.isChecking)
        return QStringLiteral("Checking\u2026");
    using Kind = UpdateCheckStatus::Result::Kind;
    // There is no default label, so a compiler can warn when a new kind lacks a text; a value
    // outside the enum ends in the empty string below.
    switch (status.result.kind) {
    case Kind::unverified:
        return QStringLiteral("Not verified");
    case Kind::current:
        return QStringLiteral("Up to date");
    case Kind::noCompatibleUpdate:
        return QStringLiteral("No compatible update");
    case Kind::failed:
        return QStringLiteral("Check failed");
    case Kind::available:
        return QStringLiteral("Update available");
    }
    return {};
}

QString lastCheckLine(const std::optional<QDateTime> &lastSuccessfulCheckAt, const QLocale &locale)
{
    if (!lastSuccessfulCheckAt)
        return QStringLiteral("Never checked");
    const QDateTime local = lastSuccessfulCheckAt->toLocalTime();
    return QStringLiteral("Last checked ") + locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + LocaleDates::time(local.time(), locale);
}

QString rankLabel(qint64 rank)
{
    switch (rank) {
    case 1:
        return QStringLiteral("\U0001F947");
    case 2:
        return QStringLiteral("\U0001F948");
    case 3:
        return QStringLiteral("\U0001F949");
    default:
        return QStringLiteral("#") + QString::number(rank);
    }
}

QString historyEmptyMessage(Hotkey hotkey)
{
    return QStringLiteral("Hold ") + pushToTalkKeySymbol(hotkey) + QStringLiteral(" anywhere and say hello.");
}

qint64 wholePercent(double fraction)
{
    // Each share is rounded on its own, so shares need not add up to 100: three equal thirds give
    // 33 each.
    return qint64(std::round(fraction * 100.0));
}

QString appShareTooltip(const QString &app, double fraction, qint64 words)
{
    return app + QStringLiteral(" \u2014 ") + QString::number(wholePercent(fraction))
        + QStringLiteral("% of your dictation, \u2248") + QString::number(HistoryStore::minutesSaved(words))
        + QStringLiteral("m of typing given back");
}

} // namespace DashboardText
