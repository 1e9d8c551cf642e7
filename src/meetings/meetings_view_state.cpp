/*
 * Builds the parts behind the meetings window and wires them together, then answers the window's
 * calls by forwarding them. The parts share one MeetingWork, one store and one alert, and reach
 * each other through references or callbacks handed over in the constructor. Two events cut across
 * them: starting a recording or an import settles edits and playback, and a new selection stops
 * playback and resets the disclosure state.
 */
#include "meetings/meetings_view_state.h"

#include "dictation/meeting_work.h"
#include "meetings/meeting_action_gate.h"
#include "meetings/meeting_deletion.h"
#include "meetings/meeting_disclosure.h"
#include "meetings/meeting_notes_export.h"
#include "meetings/meeting_notes_request.h"
#include "meetings/meeting_playback.h"
#include "meetings/meeting_recording_control.h"
#include "meetings/meeting_store.h"
#include "meetings/meeting_transcription_control.h"
#include "meetings/meetings_alert.h"

// Selection and playback dereference m_alert while they are being initialised, so the class must
// declare m_alert before both; members are initialised in declaration order, whatever order this
// list has.
MeetingsViewState::MeetingsViewState(MeetingWork &operations, MeetingStore &store, MeetingsViewServices services,
                                     QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_store(store)
    , m_alert(std::make_unique<MeetingsAlert>(store))
    , m_selection(std::make_unique<MeetingSelection>(store, *m_alert))
    , m_playback(std::make_unique<MeetingPlayback>(store, *m_alert, services.makePlayer, services.fileManager))
    , m_disclosure(std::make_unique<MeetingDisclosure>())
{
    // What the window holds is settled before a recording or an import starts.
    const auto settle = [this] {
        // Reads the parts through this at call time, so it must not run after they are destroyed.
        // Edits are committed before playback stops.
        m_selection->commitPendingEdits();
        m_playback->stopPlayback();
    };
    m_recording = std::make_unique<MeetingRecordingControl>(operations, store, services.defaultsPath, settle);
    m_transcription = std::make_unique<MeetingTranscriptionControl>(operations, store, *m_alert, settle);
    // Deletion gets a callback that only stops playback; unlike settle, it does not commit pending
    // edits.
    m_deletion = std::make_unique<MeetingDeletion>(operations, store, *m_selection, *m_alert,
                                                   [this] { m_playback->stopPlayback(); });
    m_notes = std::make_unique<MeetingNotesRequest>(operations, store);
    m_export = std::make_unique<MeetingNotesExport>(*m_selection, *m_disclosure, *m_alert, services.writeExportFile);

    // Another meeting: its audio is not the one that plays, and its detail starts folded.
    connect(m_selection.get(), &MeetingSelection::selectionChanged, this, [this] {
        m_playback->stopPlayback();
        m_disclosure->reset();
    });
}

// Defined here because the unique_ptr members need the complete types of the parts to delete them.
MeetingsViewState::~MeetingsViewState() = default;

void MeetingsViewState::appear()
{
    m_selection->ensureSelection();
}

void MeetingsViewState::disappear()
{
    // Edits still pending are handed over for saving when the window goes away, and audio does not
    // play on without it.
    m_selection->commitPendingEdits();
    m_playback->stopPlayback();
}

bool MeetingsViewState::isMeetingActionBlocked() const
{
    // The gate is built for each call from the same work object and store that the transcription
    // control's own gate uses, so no answer is cached here.
    return MeetingActionGate(m_operations, m_store).isBlocked();
}

std::optional<QString> MeetingsViewState::alertMessage() const
{
    return m_alert->message();
}
bool MeetingsViewState::skipFutureConsent() const
{
    return m_recording->skipFutureConsent();
}
bool MeetingsViewState::showConsent() const
{
    return m_recording->showConsent();
}
bool MeetingsViewState::showDelete() const
{
    return m_deletion->showDelete();
}
bool MeetingsViewState::detailsExpanded() const
{
    return m_disclosure->detailsExpanded();
}
bool MeetingsViewState::includePrivateNotes() const
{
    return m_disclosure->includePrivateNotes();
}
std::optional<QUuid> MeetingsViewState::pendingNotesID() const
{
    // Empty when the notes part has no pending meeting.
    return m_notes->pendingNotesID();
}
AudioFilePlayer *MeetingsViewState::player() const
{
    // The playback part keeps the player, so callers get a plain pointer they must not delete.
    return m_playback->player();
}
std::optional<QUuid> MeetingsViewState::playingID() const
{
    return m_playback->playingID();
}
void MeetingsViewState::stopPlayback()
{
    m_playback->stopPlayback();
}
void MeetingsViewState::recordTapped()
{
    m_recording->recordTapped();
}
void MeetingsViewState::showDisclaimer()
{
    m_recording->showDisclaimer();
}
void MeetingsViewState::resetDisclaimer()
{
    m_recording->resetDisclaimer();
}
void MeetingsViewState::cancelConsent()
{
    m_recording->cancelConsent();
}
void MeetingsViewState::confirmStartRecording()
{
    m_recording->confirmStartRecording();
}
