#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// Dates and times as the user's locale writes them, built from the locale's own patterns (never
// a day and a month put together by hand), with one time style for the whole program. The C
// locale has patterns of its own (English names, 24-hour time) and keeps them.
namespace LocaleDates {

// The locale's long date pattern without weekday and year: "MMMM d" (en_US), "d MMMM" (en_GB),
// "d. MMMM" (de_DE); with QLocale::ShortFormat the month is abbreviated ("MMM d", "d. MMM").
QString dayMonthFormat(const QLocale &locale, QLocale::FormatType month = QLocale::LongFormat);
QString dayMonth(const QDate &date, const QLocale &locale, QLocale::FormatType month = QLocale::LongFormat);

// The locale's short time, hours and minutes only (some locales put seconds in their short form).
QString time(const QTime &time, const QLocale &locale);

// A month's name for an English sentence ("since December"), whatever the locale: the program's
// texts are English.
QString englishMonthName(int month);

} // namespace LocaleDates
