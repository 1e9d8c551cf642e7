/*
 * Edits the locale's own pattern strings with regular expressions and lets QLocale fill them in,
 * so order and punctuation stay the locale's.
 */
#include "core/locale_dates.h"

#include <QRegularExpression>

namespace LocaleDates {

QString dayMonthFormat(const QLocale &locale, QLocale::FormatType month)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday, with the separator that joins it to the rest.
    static const QRegularExpression weekdayFirst(QStringLiteral("d{4}[,\\s]*"));
    static const QRegularExpression weekdayLast(QStringLiteral("[,\\s]*d{4}"));
    // For example, "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMMM d" once the year
    // goes.
    format.remove(weekdayFirst);
    format.remove(weekdayLast);
    // The year, with its separator and a literal word that only joins it ("'de' yyyy").
    static const QRegularExpression year(QStringLiteral("(\\s*'[^']*')?[,\\s]*y+"));
    format.remove(year);
    // A separator can outlive what followed it: "d MMMM, dddd" has become "d MMMM, " by now.
    static const QRegularExpression trailing(QStringLiteral("[,\\s]+$"));
    format.remove(trailing);
    format = format.trimmed();
    // A pattern left without a day or a month cannot name a date, so a fixed one replaces it.
    if (format.isEmpty() || !format.contains(QLatin1Char('M')) || !format.contains(QLatin1Char('d')))
        format = QStringLiteral("d MMMM");
    if (month != QLocale::LongFormat)
        format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format;
}

QString dayMonth(const QDate &date, const QLocale &locale, QLocale::FormatType month)
{
    return locale.toString(date, dayMonthFormat(locale, month));
}

QString time(const QTime &value, const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.,]\\s*s+"));
    // Takes the separator along with the seconds: "h:mm:ss AP" becomes "h:mm AP".
    format.remove(seconds);
    return locale.toString(value, format.trimmed());
}

QString englishMonthName(int month)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).standaloneMonthName(month, QLocale::LongFormat);
}

} // namespace LocaleDates
