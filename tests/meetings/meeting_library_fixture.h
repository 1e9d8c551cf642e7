#pragma once

// A library as a heavy user has it: 200 meetings of an hour each, every one with a transcript
// line every eight seconds (about 450 lines, 45 KB) and a few notes — some 9 MB of
// "meetings.json". The text is made up from a fixed word list, the same on every run.

#include "meetings/meeting_record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>

namespace MeetingLibraryFixture {

inline constexpr int meetingCount = 200;
inline constexpr int meetingSeconds = 3600;
inline constexpr int lineSeconds = 8;

// One spoken line: twelve to twenty words of a meeting's vocabulary.
inline QString line(std::uint32_t &seed)
{
    static const QStringList words{
        QStringLiteral("we"),      QStringLiteral("should"),     QStringLiteral("ship"),
        QStringLiteral("the"),     QStringLiteral("release"),    QStringLiteral("on"),
        QStringLiteral("Friday"),  QStringLiteral("budget"),     QStringLiteral("is"),
        QStringLiteral("tight"),   QStringLiteral("customer"),   QStringLiteral("feedback"),
        QStringLiteral("about"),   QStringLiteral("onboarding"), QStringLiteral("needs"),
        QStringLiteral("a"),       QStringLiteral("decision"),   QStringLiteral("before"),
        QStringLiteral("next"),    QStringLiteral("week"),       QStringLiteral("Anna"),
        QStringLiteral("will"),    QStringLiteral("send"),       QStringLiteral("deck"),
        QStringLiteral("to"),      QStringLiteral("marketing"),  QStringLiteral("and"),
        QStringLiteral("legal"),   QStringLiteral("review"),     QStringLiteral("contract"),
        QStringLiteral("pricing"), QStringLiteral("Über"),       QStringLiteral("café"),
        QStringLiteral("numbers"), QStringLiteral("look"),       QStringLiteral("good"),
    };
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int count = 12 + int(next() % 9);
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += QLatin1Char(' ');
        QString word = words[int(next() % words.size())];
        if (i == 0)
            word[0] = word[0].toUpper();
        text += word;
    }
    return text + QLatin1Char('.');
}

inline MeetingRecord meeting(int index, const QDateTime &newest)
{
    std::uint32_t seed = std::uint32_t(index) * 2654435761u + 1u;
    MeetingRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("Weekly sync %1").arg(index + 1);
    record.createdAt = newest.addDays(-index);
    record.duration = meetingSeconds;
    QStringList lines;
    for (int second = 0; second < meetingSeconds; second += lineSeconds) {
        lines << QString::asprintf("[%02d:%02d:%02d] ", second / 3600, (second / 60) % 60, second % 60) + line(seed);
    }
    record.transcript = lines.join(QLatin1Char('\n'));
    record.notes = QStringLiteral("Follow up with legal.");
    record.generatedNotes
        = QStringLiteral("## Overview\n") + line(seed) + QStringLiteral("\n\n## Action items\n- [ ] ") + line(seed);
    record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    record.titleWasEdited = index % 3 == 0;
    return record;
}

// The library, newest first.
inline QList<MeetingRecord> meetings(int count = meetingCount,
                                     const QDateTime &newest = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC))
{
    QList<MeetingRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i)
        records.append(meeting(i, newest));
    return records;
}

} // namespace MeetingLibraryFixture
