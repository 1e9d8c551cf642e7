/*
 * Starts imports and repeat transcriptions as tasks on MeetingWork. An import takes two steps:
 * prepareImport checks the gate and the library and runs the hook, then importAudio starts the
 * work with the chosen path. No progress is kept here; canCancelTranscription reads it from the
 * work object and the store, and their signals are passed on as changed.
 */
#include "meetings/meeting_transcription_control.h"

#include "core/async/task_handle.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_alert.h"

#include <QDir>

MeetingTranscriptionControl::MeetingTranscriptionControl(MeetingWork &operations, MeetingStore &store,
                                                         MeetingsAlert &alert, std::function<void()> beforeImport,
                                                         QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_store(store)
    , m_alert(alert)
    , m_gate(operations, store)
    , m_beforeImport(std::move(beforeImport))
{
    // The loop needs signals of one pointer-to-member type; a signal with other parameters must
    // get its own connect.
    for (auto signal : {&MeetingStore::isImportingChanged, &MeetingStore::isTranscribingChanged,
                        &MeetingStore::transcriptionStatusChanged, &MeetingStore::isRecordingChanged,
                        &MeetingStore::isFinalizingChanged, &MeetingStore::notesGenerationIDChanged})
        connect(&store, signal, this, &MeetingTranscriptionControl::changed);
    for (auto signal : {&MeetingWork::takeActivityChanged, &MeetingWork::meetingOperationChanged})
        connect(&operations, signal, this, &MeetingTranscriptionControl::changed);
}

bool MeetingTranscriptionControl::prepareImport()
{
    // A blocked gate refuses without a message; the unreadable library below is refused with one.
    if (m_gate.isBlocked())
        return false;
    if (m_store.loadFailure()) {
        m_alert.show(QStringLiteral("Nothing can be imported while the meeting library cannot be read, so that "
                                    "nothing is written over it. Its file is kept unchanged at %1.")
                         .arg(QDir::toNativeSeparators(m_store.libraryPath())));
        return false;
    }
    // Runs last, so a refused import leaves edits and playback alone. An empty hook is skipped, as
    // calling it would throw.
    if (m_beforeImport)
        m_beforeImport();
    return true;
}

QString MeetingTranscriptionControl::unreadableLibraryText() const
{
    if (!m_store.loadFailure())
        return {};
    return QStringLiteral("Your meetings could not be read, so none are shown. The library file is kept unchanged "
                          "at %1.")
        .arg(QDir::toNativeSeparators(m_store.libraryPath()));
}

void MeetingTranscriptionControl::importAudio(const QString &path)
{
    if (path.isEmpty())
        return;
    MeetingWork *operations = &m_operations;
    // The task captures the work object instead of this control and ignores its token; stopping
    // goes through cancelTranscription.
    startTask(
        [operations, path](CancellationToken) -> QCoro::Task<> {
            // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
            auto importing = operations->importMeeting(path);
            co_await importing;
        },
        QStringLiteral("meetings.import"));
}

void MeetingTranscriptionControl::retranscribe(const MeetingRecord &record)
{
    // Only the id enters the task, so it does not depend on the caller's record staying alive.
    const QUuid id = record.id;
    MeetingWork *operations = &m_operations;
    startTask(
        [operations, id](CancellationToken) -> QCoro::Task<> {
            // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
            auto retranscribe = operations->retranscribeMeeting(id);
            co_await retranscribe;
        },
        QStringLiteral("meetings.retranscribe"));
}

bool MeetingTranscriptionControl::canCancelTranscription() const
{
    // Recording overrides the rest: with isImporting and isRecording both true, the answer is
    // false.
    return m_operations.canCancelMeetingTranscription() && (m_store.isImporting() || m_store.isTranscribing())
        && !m_store.isRecording();
}

void MeetingTranscriptionControl::cancelTranscription()
{
    m_operations.cancelMeetingTranscription();
}
