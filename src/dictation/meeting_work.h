#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class MeetingDictation;

// The long meeting work that dictation and the meetings window ask for: starting a recording,
// creating notes, importing audio and transcribing a stored meeting again, and whether any of it
// (or the library recording, transcribing or finishing a meeting) holds the microphone or the
// speech engine, which a take then waits for. The meetings library does it (MeetingOperations);
// the controller makes it through the program's assembly, over its own transcriber.
class MeetingWork : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool meetingOperation READ meetingOperation NOTIFY meetingOperationChanged)

public:
    using QObject::QObject;

    // What the work asks of dictation in turn.
    virtual const MeetingDictation &dictation() const = 0;

    // One of the operations below runs.
    virtual bool meetingOperation() const = 0;
    virtual void setMeetingOperation(bool value) = 0;
    virtual std::optional<QUuid> notesRequestErrorID() const = 0;
    virtual std::optional<QString> notesRequestError() const = 0;
    // A meeting is being recorded.
    virtual bool isRecordingMeeting() const = 0;
    // An operation runs, or a meeting is being recorded, transcribed or finished.
    virtual bool isBusy() const = 0;

    virtual QCoro::Task<> startMeeting() = 0;
    virtual QCoro::Task<> createMeetingNotes(QUuid id) = 0;
    virtual QCoro::Task<> importMeeting(QString path) = 0;
    virtual QCoro::Task<> retranscribeMeeting(QUuid id) = 0;
    // Stops the running import or transcription of saved audio; what it transcribed stays,
    // marked as incomplete.
    virtual void cancelMeetingTranscription() = 0;
    virtual bool canCancelMeetingTranscription() const = 0;

signals:
    void meetingOperationChanged();
    void notesRequestErrorChanged();
    // A take of dictation began or ended (told by whoever answers MeetingDictation).
    void takeActivityChanged();
};
