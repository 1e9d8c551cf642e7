#pragma once

#include <QDateTime>
#include <QString>

// Texts of times and lengths shown in the meetings window.
namespace MeetingFormatting {

// Seconds as minutes and seconds ("%02d:%02d"); minutes are not capped (7200 s is "120:00").
// Not-a-number, infinite and negative values read as 0; lengths beyond what a 64-bit count of
// seconds holds read as that largest count.
QString formatMeetingDuration(double seconds);

// The long date with the short time in the user's locale ("Wednesday, December 16, 2026, 3:04 PM").
QString completeDateText(const QDateTime &date);
// The abbreviated month and the day ("Dec 16").
QString monthDayText(const QDateTime &date);
// The short date with the short time, for screen readers.
QString shortDateTimeText(const QDateTime &date);
// The short date and the short time as a new meeting's title carries them ("16 Dec 2026 20:36").
QString titleDateTimeText(const QDateTime &date);

} // namespace MeetingFormatting
