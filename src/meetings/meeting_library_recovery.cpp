/*
 * Repairs the meetings folder against the list of records. One function fills in the length of
 * recordings that have none, changing the caller's records in memory only; the other deletes
 * generated audio files that no record names. Both reduce a record's audio filename to its last
 * path component, so they look only inside the given folder.
 */
#include "meetings/meeting_library_recovery.h"

#include "core/atomic_file.h"
#include "core/logging.h"
#include "meetings/meeting_audio_chunks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace MeetingLibraryRecovery {

bool isGeneratedAudioName(const QString &fileName)
{
    // Lower-case digits or a second dot in the extension do not match, so such files are never
    // deleted.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.[^./]+$"));
    return shape.match(fileName).hasMatch();
}

bool finishInterruptedRecordings(const QString &folder, QList<MeetingRecord> &records)
{
    bool changed = false;
    for (MeetingRecord &record : records) {
        // A stopped recording has its length; an import always has one.
        const QString name = QFileInfo(record.audioFilename).fileName();
        // Only a record without a length whose audio is a .caf file is taken for an interrupted
        // recording.
        if (record.duration > 0 || !name.endsWith(QLatin1String(".caf"), Qt::CaseInsensitive))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFileInfo(path).isFile())
            continue;
        MeetingAudioChunks::Info info;
        try {
            // A file that cannot be probed throws and leaves its record untouched, and the loop
            // goes on to the next one.
            info = MeetingAudioChunks::probe(path);
        } catch (const std::exception &) {
            continue; // nothing usable was recorded; the meeting stays as it is
        }
        // 480,000 frames at 48,000 per second give 10 seconds.
        record.duration = double(info.frames) / double(info.sampleRate);
        record.transcriptIncomplete = true;
        changed = true;
        qCInfo(lcStorage, "a meeting recording ended by a crash was closed with its audio's length");
    }
    return changed;
}

QStringList removeUnreferencedAudio(const QString &folder, const QList<MeetingRecord> &records)
{
    QSet<QString> named;
    for (const MeetingRecord &record : records)
        named.insert(QFileInfo(record.audioFilename).fileName());
    QStringList removed;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // isFile() follows links to their target, so links are ruled out separately. The name must
        // both have the generated shape and be missing from the records.
        if (entry.isSymLink() || !entry.isFile() || !isGeneratedAudioName(name) || named.contains(name))
            continue;
        // A file that cannot be removed is logged and left out of the result, without stopping the
        // others.
        if (QFile::remove(entry.filePath()))
            removed.append(name);
        else
            qCWarning(lcStorage, "an unused meeting audio file could not be removed");
    }
    if (!removed.isEmpty())
        qCInfo(lcStorage, "removed %lld meeting audio files that no meeting uses", qlonglong(removed.size()));
    AtomicFile::removeStaleTemporaries(folder);
    return removed;
}

} // namespace MeetingLibraryRecovery
