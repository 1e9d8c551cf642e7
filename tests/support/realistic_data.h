#pragma once

#include "meetings/meeting_record.h"

#include <QDateTime>
#include <QList>
#include <QString>

class ControllerHarness;

// A data folder as a user has it after some weeks: 420 dictations over 50 days in several
// applications, 20 dictionary words, 6 snippets, a Know Me profile and 6 meetings of 3 to 62
// minutes with transcripts and notes (one with a long title, one whose notes hold a 63-letter
// German compound and a long generated token). Windows are looked at on this, not on a few rows.
namespace RealisticData {

constexpr int historyEntries = 420;
constexpr int historyDays = 50;

// The longest meeting's title, too long for the detail column.
QString longMeetingTitle();
// A word of 63 letters, and a token without a break, as the notes hold them.
QString longCompound();
QString longToken();

// The meetings, newest first, dated back from `now`.
QList<MeetingRecord> meetings(const QDateTime &now);

// Fills the harness's stores (the meetings are written to its library).
void fill(ControllerHarness &h);

} // namespace RealisticData
