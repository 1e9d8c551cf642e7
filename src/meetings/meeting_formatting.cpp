#include "meetings/meeting_formatting.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>

namespace MeetingFormatting {

namespace {

// The locale's short time without seconds (some locales' short form carries them).
QString shortTime(const QLocale &locale, const QTime &time)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(time, format);
}

} // namespace

QString formatMeetingDuration(double seconds)
{
    std::int64_t whole = 0;
    if (std::isfinite(seconds) && seconds >= 1) {
        // 2^63 is the first double past the 64-bit range; anything from there on is clamped.
        constexpr double limit = 9223372036854775808.0;
        whole = seconds >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(seconds);
    }
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

QString completeDateText(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ")
        + shortTime(locale, local.time());
}

QString monthDayText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime().date(), QStringLiteral("MMM d"));
}

QString shortDateTimeText(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ")
        + shortTime(locale, local.time());
}

QString titleDateTimeText(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + shortTime(locale, local.time());
}

} // namespace MeetingFormatting
