#pragma once

#include "core/async/cancellation_source.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class MeetingDictation;
class MeetingStore;
class Transcriber;

// The long meeting work that the meetings window asks for rather than starting it on the
// library itself: starting a recording, creating notes, importing audio and transcribing a
// stored meeting again. Each is refused while conflicting work runs (a take of dictation or
// other meeting work), lends the transcriber to the library with the settings' language, is
// marked in `meetingOperation` while it runs, and turns its failure into the error dictation
// shows and the notes request texts.
class MeetingOperations : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool meetingOperation READ meetingOperation NOTIFY meetingOperationChanged)

public:
    MeetingOperations(MeetingStore &store, Transcriber &transcriber, MeetingDictation &dictation,
                      QObject *parent = nullptr);

    MeetingStore &store() const { return m_store; }
    const MeetingDictation &dictation() const { return m_dictation; }

    bool meetingOperation() const { return m_meetingOperation; }
    void setMeetingOperation(bool value);
    std::optional<QUuid> notesRequestErrorID() const { return m_notesRequestErrorID; }
    std::optional<QString> notesRequestError() const { return m_notesRequestError; }

    QCoro::Task<> startMeeting();
    QCoro::Task<> createMeetingNotes(QUuid id);
    QCoro::Task<> importMeeting(QString path);
    QCoro::Task<> retranscribeMeeting(QUuid id);
    // Stops the running import or transcription of saved audio; what it transcribed stays,
    // marked as incomplete.
    void cancelMeetingTranscription();
    bool canCancelMeetingTranscription() const { return m_meetingTranscription.has_value(); }

signals:
    void meetingOperationChanged();
    void notesRequestErrorChanged();
    // A take of dictation began or ended (told by whoever answers MeetingDictation).
    void takeActivityChanged();

private:
    void setNotesRequestError(const std::optional<QUuid> &id, const std::optional<QString> &message);
    bool takeOrMeetingWorkRuns() const;

    MeetingStore &m_store;
    QPointer<Transcriber> m_transcriber;
    MeetingDictation &m_dictation;
    bool m_meetingOperation = false;
    std::optional<CancellationSource> m_meetingTranscription; // the running import or re-transcription
    std::optional<QUuid> m_notesRequestErrorID;
    std::optional<QString> m_notesRequestError;
};
