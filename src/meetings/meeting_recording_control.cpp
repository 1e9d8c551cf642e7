/*
 * Turns the window's recording buttons into calls on the meeting work and the store, with a
 * consent sheet between the click and the start. A click on record runs the owner's hook, then
 * either starts at once or opens the sheet, whose confirmation saves the check box and goes on to
 * the same start. Starting and stopping run as tasks that hand no result back here: the window
 * follows the store's signals, which the constructor forwards as this object's own.
 */
#include "meetings/meeting_recording_control.h"

#include "core/async/task_handle.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"

namespace {

// Has to equal MeetingRecorder::sampleRate, because elapsedSeconds() divides that recorder's frame
// count by it.
constexpr double framesPerSecond = 16000.0;

} // namespace

MeetingRecordingControl::MeetingRecordingControl(MeetingWork &operations, MeetingStore &store,
                                                 const QString &defaultsPath, std::function<void()> beforeStart,
                                                 QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_store(store)
    , m_gate(operations, store)
    , m_defaults(defaultsPath)
    , m_beforeStart(std::move(beforeStart))
{
    // The braced list deduces one pointer type, so a signal with a different signature cannot join
    // it and needs a connect of its own.
    for (auto signal : {&MeetingStore::isRecordingChanged, &MeetingStore::isPausedChanged,
                        &MeetingStore::isFinalizingChanged, &MeetingStore::activeMeetingIDChanged})
        connect(&store, signal, this, &MeetingRecordingControl::recordingChanged);
    // Whether the sheet's start button can be used.
    for (auto signal : {&MeetingStore::isTranscribingChanged, &MeetingStore::notesGenerationIDChanged})
        connect(&store, signal, this, &MeetingRecordingControl::changed);
    for (auto signal : {&MeetingWork::takeActivityChanged, &MeetingWork::meetingOperationChanged})
        connect(&operations, signal, this, &MeetingRecordingControl::changed);
}

bool MeetingRecordingControl::consentDismissed() const
{
    return m_defaults.boolValue(QString::fromLatin1(consentKey), false);
}

void MeetingRecordingControl::setConsentDismissed(bool value)
{
    m_defaults.setBool(QString::fromLatin1(consentKey), value);
    emit changed();
}

void MeetingRecordingControl::setSkipFutureConsent(bool value)
{
    if (m_skipFutureConsent == value)
        return;
    m_skipFutureConsent = value;
    emit changed();
}

void MeetingRecordingControl::setShowConsent(bool value)
{
    if (m_showConsent == value)
        return;
    m_showConsent = value;
    emit showConsentChanged();
}

void MeetingRecordingControl::recordTapped()
{
    if (m_beforeStart)
        m_beforeStart();
    if (consentDismissed()) {
        startMeeting();
        return;
    }
    // Clears a tick left over from a sheet that was cancelled, so each new request starts with the
    // box empty.
    setSkipFutureConsent(false);
    setShowConsent(true);
}

void MeetingRecordingControl::showDisclaimer()
{
    // Here the box shows the saved choice, since confirming writes it back: leaving it ticked
    // keeps the sheet away, unticking it brings the sheet back next time.
    setSkipFutureConsent(consentDismissed());
    setShowConsent(true);
}

void MeetingRecordingControl::resetDisclaimer()
{
    setConsentDismissed(false);
}

void MeetingRecordingControl::cancelConsent()
{
    setShowConsent(false);
}

void MeetingRecordingControl::confirmStartRecording()
{
    // The dialog's button is disabled meanwhile; a click that still arrives starts nothing.
    if (m_gate.isBlocked())
        return;
    setConsentDismissed(m_skipFutureConsent);
    setShowConsent(false);
    startMeeting();
}

void MeetingRecordingControl::startMeeting()
{
    MeetingWork *operations = &m_operations;
    // The task captures the work object and not this control, so it does not touch the control
    // after a suspension.
    startTask(
        [operations](CancellationToken) -> QCoro::Task<> {
            // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
            auto start = operations->startMeeting();
            co_await start;
        },
        QStringLiteral("meetings.start"));
}

void MeetingRecordingControl::stopTapped()
{
    MeetingStore *store = &m_store;
    startTask(
        [store](CancellationToken) -> QCoro::Task<> {
            // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
            auto stop = store->stopRecording();
            co_await stop;
        },
        QStringLiteral("meetings.stop"));
}

void MeetingRecordingControl::togglePause()
{
    if (!m_store.isPaused()) {
        m_store.pause();
        return;
    }
    try {
        m_store.resume();
    } catch (const std::exception &) {
        // The store has put the reason in its error message, which the alert shows.
    }
}

double MeetingRecordingControl::elapsedSeconds() const
{
    // Counts written audio, not time passed, so a pause adds nothing: 48000 frames are 3 seconds
    // however long the meeting was paused.
    return double(m_store.recorder().framesWritten()) / framesPerSecond;
}
