#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One meeting of the library. Compared field by field.
struct MeetingRecord {
    QUuid id;
    QString title;
    QDateTime createdAt; // UTC
    double duration = 0; // seconds of kept audio; 0 while a recording runs
    QString transcript; // one "[hh:mm:ss] text" line per transcribed chunk
    QString notes; // the user's private notes
    QString audioFilename; // a name inside the meetings folder, never a path
    QString generatedNotes; // Markdown made from the transcript
    bool titleWasEdited = false;
    // The transcript stops short of the audio: its transcription was cancelled or the program
    // quit during it. Transcribing again replaces it.
    bool transcriptIncomplete = false;
    // The recording stops short of its stop: its file could not be written (a full disk, a
    // file system gone read-only, a used-up quota). `duration` is the audio the file holds.
    bool recordingIncomplete = false;

    bool operator==(const MeetingRecord &other) const = default;

    // The duration as whole seconds, safe for any stored value (NaN, negative or huge
    // durations of a damaged file clamp into 0 … 10 years).
    qint64 wholeSeconds() const;

    // "meetings.json": a compact array of objects with all nine members, plus
    // "transcriptIncomplete" and "recordingIncomplete" when they are set; other members are ignored when reading.
    // Encoding throws std::invalid_argument for a number that is not finite; decoding throws Json::DecodeError (or
    // std::invalid_argument for text that is not a JSON array) for any bad record.
    static QByteArray encodeLibrary(const QList<MeetingRecord> &records);
    static QList<MeetingRecord> decodeLibrary(const QByteArray &bytes);
};

Q_DECLARE_METATYPE(MeetingRecord)
