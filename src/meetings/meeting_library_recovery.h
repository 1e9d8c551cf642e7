#pragma once

#include "meetings/meeting_record.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a killed program left unfinished in the meetings folder, finished when the library is
// read (on whichever thread reads it), before anything else can change the folder.
namespace MeetingLibraryRecovery {

// Whether `fileName` is a name the store gives the audio it records or imports: an upper-case
// UUID and one extension ("…-4F2A.caf", "…-4F2A.m4a").
bool isGeneratedAudioName(const QString &fileName);

// A recording the program never stopped keeps duration 0 and the live transcript it had so far:
// its length is taken from its audio file, and its transcript is marked incomplete so that it
// says so and can be transcribed again. Whether any record changed.
bool finishInterruptedRecordings(const QString &folder, QList<MeetingRecord> &records);

// Removes the audio files of the folder that the store made and no record names (a deletion
// cut short after the library was written, an import cut short while it copied), and the
// temporary files of library writes cut short. Never a file of another name, a link or a
// folder. The names removed.
QStringList removeUnreferencedAudio(const QString &folder, const QList<MeetingRecord> &records);

} // namespace MeetingLibraryRecovery
