#pragma once

#include "platform/hotkey.h"
#include "updates/update_check_status.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// The texts of the dashboard's panes. Every function takes the locale it writes in, so that
// tests pin one; the window passes the user's.
namespace DashboardText {

// An integer with the locale's digit grouping (12,345 in US English).
QString grouped(qint64 value, const QLocale &locale = QLocale());

// "" for 0, "One" … "Nine" for whole numbers up to 9, else one decimal with a point ("2.5").
QString spelledCount(double value);

// "45 m" below an hour, else "1 h 05 m" (hours grouped).
QString formatMinutes(qint64 minutes, const QLocale &locale = QLocale());

// The narrow weekday names of the six days before `now` and of `now`, oldest first.
QStringList weekdayLetters(const QDateTime &now, const QLocale &locale = QLocale());

// The big TIME BACK figure as number/unit pairs: {{"1","h"},{"5","m"}} or {{"45","m"}}.
QList<QPair<QString, QString>> timeBackFigure(qint64 minutes);

// The sentence under the figure.
QString timeBackSubtitle(qint64 minutes, Hotkey hotkey, const std::optional<QDateTime> &firstUseDate,
                         const QLocale &locale = QLocale());

// "14 March, 9:41 AM · in Slack" under the first words.
QString firstWordsDateLine(const QDateTime &timestamp, const QString &app, const QLocale &locale = QLocale());

// The hour and minute of a moment in the locale's short time format ("9:41 AM").
QString timeOfDay(const QDateTime &timestamp, const QLocale &locale = QLocale());
// The locale names and times are written in: the C locale has digits for day names and seconds in
// its short times, so it reads as English.
QLocale readableLocale(const QLocale &locale);
// "1 take", "2 takes": the count grouped, with the singular noun for exactly one.
QString counted(qint64 count, const QString &singular, const QString &plural, const QLocale &locale = QLocale());

// The start of `text` on one line, cut after a word within `limit` characters: what names the
// entry a control of a list row acts on ("Copy: See you at noon").
QString excerpt(const QString &text, qsizetype limit = 40);

// The label of the update status row ("Up to date", "Checking…" …).
QString updateStatusLabel(const UpdateCheckStatus &status);
// "Never checked" or "Last checked <short date> <short time>".
QString lastCheckLine(const std::optional<QDateTime> &lastSuccessfulCheckAt, const QLocale &locale = QLocale());

// The rank of a leaderboard row: a medal for the first three places, else "#12".
QString rankLabel(qint64 rank);

// The hint of the history pane's empty state.
QString historyEmptyMessage(Hotkey hotkey);

// "Slack — 42% of your dictation, ≈18m of typing given back".
QString appShareTooltip(const QString &app, double fraction, qint64 words);
// A fraction as a whole percentage, halves away from zero.
qint64 wholePercent(double fraction);

} // namespace DashboardText
