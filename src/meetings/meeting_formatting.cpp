/*
 * Turns lengths and points in time into display text. The date functions convert to local time
 * first and then format with the default QLocale, so one instant can read differently under
 * another time zone or locale.
 */
#include "meetings/meeting_formatting.h"

#include "core/locale_dates.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <limits>

namespace MeetingFormatting {

QString formatMeetingDuration(double seconds)
{
    std::int64_t whole = 0;
    // Converting a double outside the integer's range is undefined behaviour, so not-a-number and
    // infinity are sorted out before the cast. Negative values and anything under one second keep
    // the 0.
    if (std::isfinite(seconds) && seconds >= 1) {
        // 2^63 is the first double past the 64-bit range; anything from there on is clamped.
        constexpr double limit = 9223372036854775808.0;
        // The cast drops the fraction: 59.9 becomes 59 and reads 00:59.
        whole = seconds >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(seconds);
    }
    // An hour and more reads as hours, minutes and seconds: 62 minutes is 1:02:00, not 62:00.
    if (whole >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                                 static_cast<long long>((whole / 60) % 60), static_cast<long long>(whole % 60));
    // Only lengths below an hour get here: 3599.9 reads 59:59, while 3600 has already returned as
    // 1:00:00.
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

QString completeDateText(const QDateTime &date)
{
    const QLocale locale;
    // Converted before the date is taken, because an instant near midnight can fall on another day
    // locally.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ")
        + LocaleDates::time(local.time(), locale);
}

QString monthDayText(const QDateTime &date)
{
    return LocaleDates::dayMonth(date.toLocalTime().date(), QLocale(), QLocale::ShortFormat);
}

QString shortDateTimeText(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ")
        + LocaleDates::time(local.time(), locale);
}

QString titleDateTimeText(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + LocaleDates::time(local.time(), locale);
}

} // namespace MeetingFormatting
