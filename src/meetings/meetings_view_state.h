#pragma once

#include "meetings/meeting_record.h"
#include "meetings/meeting_recording_control.h"
#include "meetings/meeting_selection.h"
#include "meetings/meetings_view_services.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class AudioFilePlayer;
class MeetingDeletion;
class MeetingDisclosure;
class MeetingNotesExport;
class MeetingNotesRequest;
class MeetingWork;
class MeetingPlayback;
class MeetingStore;
class MeetingTranscriptionControl;
class MeetingsAlert;

// Everything the meetings window keeps while it is shown, one object per concern, each with its
// own change signals so that a widget redraws only for what it shows: which meeting is
// selected with the drafts of its title and private notes (selection), the alert (alert), the
// consent sheet and the recording (recording), imports and transcriptions (transcription), the
// delete confirmation (deletion), what of the detail is unfolded (disclosure), the notes
// request (notes), the audio that plays (playback) and the export (notesExport).
//
// The widgets only draw this state and call its actions; every rule about when edits are
// saved, what is selected and what a button does lives in those objects. The members below are
// the window's own operations, which settle things across them.
//
// Meetings and their operations belong to the store and MeetingWork; these objects
// observe their published state and reach them only through their operations.
class MeetingsViewState : public QObject {
    Q_OBJECT

public:
    static constexpr const char *consentKey = MeetingRecordingControl::consentKey;

    using Draft = MeetingSelection::Draft;

    MeetingsViewState(MeetingWork &operations, MeetingStore &store,
                      MeetingsViewServices services = MeetingsViewServices::live(), QObject *parent = nullptr);
    ~MeetingsViewState() override;

    MeetingWork &operations() const { return m_operations; }
    MeetingStore &store() const { return m_store; }

    MeetingSelection &selection() const { return *m_selection; }
    MeetingsAlert &alert() const { return *m_alert; }
    MeetingRecordingControl &recording() const { return *m_recording; }
    MeetingTranscriptionControl &transcription() const { return *m_transcription; }
    MeetingDeletion &deletion() const { return *m_deletion; }
    MeetingDisclosure &disclosure() const { return *m_disclosure; }
    MeetingNotesRequest &notes() const { return *m_notes; }
    MeetingPlayback &playback() const { return *m_playback; }
    MeetingNotesExport &notesExport() const { return *m_export; }

    // The view appears (selects a meeting) and disappears (saves edits, stops the audio).
    void appear();
    void disappear();

    // The window's state and operations, as the other parts of the window use them.
    std::optional<QUuid> selectedID() const { return m_selection->selectedID(); }
    std::optional<MeetingRecord> selectedMeeting() const { return m_selection->selectedMeeting(); }
    const QString &titleDraft() const { return m_selection->titleDraft(); }
    const QString &notesDraft() const { return m_selection->notesDraft(); }
    const QString &titleBaseline() const { return m_selection->titleBaseline(); }
    const QString &notesBaseline() const { return m_selection->notesBaseline(); }
    const QHash<QUuid, Draft> &pendingDrafts() const { return m_selection->pendingDrafts(); }
    bool hasUnsavedEdits() const { return m_selection->hasUnsavedEdits(); }
    void commitPendingEdits() { m_selection->commitPendingEdits(); }
    void saveEdits(const MeetingRecord &record) { m_selection->saveEdits(record); }
    void loadDrafts() { m_selection->loadDrafts(); }
    void ensureSelection() { m_selection->ensureSelection(); }
    // Something that starts, changes or deletes a meeting would collide with running work.
    bool isMeetingActionBlocked() const;
    std::optional<QString> alertMessage() const;
    bool skipFutureConsent() const;
    bool showConsent() const;
    bool showDelete() const;
    bool detailsExpanded() const;
    bool includePrivateNotes() const;
    std::optional<QUuid> pendingNotesID() const;
    AudioFilePlayer *player() const;
    std::optional<QUuid> playingID() const;
    void stopPlayback();
    void recordTapped();
    void showDisclaimer();
    void resetDisclaimer();
    void cancelConsent();
    void confirmStartRecording();

private:
    MeetingWork &m_operations;
    MeetingStore &m_store;
    std::unique_ptr<MeetingsAlert> m_alert;
    std::unique_ptr<MeetingSelection> m_selection;
    std::unique_ptr<MeetingPlayback> m_playback;
    std::unique_ptr<MeetingDisclosure> m_disclosure;
    std::unique_ptr<MeetingRecordingControl> m_recording;
    std::unique_ptr<MeetingTranscriptionControl> m_transcription;
    std::unique_ptr<MeetingDeletion> m_deletion;
    std::unique_ptr<MeetingNotesRequest> m_notes;
    std::unique_ptr<MeetingNotesExport> m_export;
};
