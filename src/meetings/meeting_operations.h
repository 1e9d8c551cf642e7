#pragma once

#include "core/async/cancellation_source.h"
#include "dictation/meeting_work.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class MeetingStore;
class Transcriber;

// The long meeting work (MeetingWork) done on the meeting library rather than started on the
// library by the meetings window itself. Each operation is refused while conflicting work runs (a take of dictation or
// other meeting work), lends the transcriber to the library with the settings' language, is
// marked in `meetingOperation` while it runs, and turns its failure into the error dictation
// shows and the notes request texts.
class MeetingOperations : public MeetingWork {
    Q_OBJECT

public:
    MeetingOperations(MeetingStore &store, Transcriber &transcriber, MeetingDictation &dictation,
                      QObject *parent = nullptr);

    MeetingStore &store() const { return m_store; }
    const MeetingDictation &dictation() const override { return m_dictation; }

    bool meetingOperation() const override { return m_meetingOperation; }
    void setMeetingOperation(bool value) override;
    std::optional<QUuid> notesRequestErrorID() const override { return m_notesRequestErrorID; }
    std::optional<QString> notesRequestError() const override { return m_notesRequestError; }
    bool isRecordingMeeting() const override;
    bool isBusy() const override;

    QCoro::Task<> startMeeting() override;
    QCoro::Task<> createMeetingNotes(QUuid id) override;
    QCoro::Task<> importMeeting(QString path) override;
    QCoro::Task<> retranscribeMeeting(QUuid id) override;
    void cancelMeetingTranscription() override;
    bool canCancelMeetingTranscription() const override { return m_meetingTranscription.has_value(); }

private:
    void setNotesRequestError(const std::optional<QUuid> &id, const std::optional<QString> &message);
    bool takeOrMeetingWorkRuns() const;
    // An import or a re-transcription: refused while other work runs, cancellable, marked as
    // meeting work while `work` runs, its failure shown unless the user cancelled it.
    QCoro::Task<> runTranscription(std::function<QCoro::Task<>(CancellationToken)> work);
    QCoro::Task<> importAndTranscribe(QString path, CancellationToken token);
    QCoro::Task<> retranscribeStored(QUuid id, CancellationToken token);

    MeetingStore &m_store;
    QPointer<Transcriber> m_transcriber;
    MeetingDictation &m_dictation;
    bool m_meetingOperation = false;
    std::optional<CancellationSource> m_meetingTranscription; // the running import or re-transcription
    std::optional<QUuid> m_notesRequestErrorID;
    std::optional<QString> m_notesRequestError;
};
