#pragma once

#include "meetings/meeting_record.h"
#include "meetings/meetings_view_services.h"
#include "settings/defaults_file.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppController;
class AudioFilePlayer;
class MeetingStore;

// Everything the meetings window keeps while it is shown: which meeting is selected, the
// unsaved edits of its title and private notes (the drafts) with the stored values they are
// compared with, the dialogs that are open, the alert, the notes request started here and the
// audio that plays. The widgets only draw this state and call its actions; every rule about
// when edits are saved, what is selected and what a button does lives here.
//
// Meetings and their operations belong to the store and the controller; this object observes
// their published state and reaches them only through their operations.
class MeetingsViewState : public QObject {
    Q_OBJECT

public:
    static constexpr const char *consentKey = "meetingConsentDismissed";

    // The title and private notes typed for one meeting and not yet known to be saved.
    struct Draft {
        QString title;
        QString notes;
        bool operator==(const Draft &other) const = default;
    };

    MeetingsViewState(AppController &controller, MeetingStore &store,
                      MeetingsViewServices services = MeetingsViewServices::live(), QObject *parent = nullptr);
    ~MeetingsViewState() override;

    AppController &controller() const { return m_controller; }
    MeetingStore &store() const { return m_store; }

    // The view appears (selects a meeting) and disappears (saves edits, stops the audio).
    void appear();
    void disappear();

    // Selection and drafts.
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    std::optional<MeetingRecord> selectedMeeting() const;
    void selectMeeting(const std::optional<QUuid> &id);
    const QString &titleDraft() const { return m_titleDraft; }
    const QString &notesDraft() const { return m_notesDraft; }
    const QString &titleBaseline() const { return m_titleBaseline; }
    const QString &notesBaseline() const { return m_notesBaseline; }
    const QHash<QUuid, Draft> &pendingDrafts() const { return m_pendingDrafts; }
    // The title field and the private-notes editor write through these.
    void editTitle(const QString &text);
    void editNotes(const QString &text);
    bool hasUnsavedEdits() const;
    void commitPendingEdits();
    void saveEdits(const MeetingRecord &record);
    void loadDrafts();
    void ensureSelection();

    // Something that starts, changes or deletes a meeting would collide with running work.
    bool isMeetingActionBlocked() const;

    // The alert titled "Meetings".
    std::optional<QString> alertMessage() const { return m_alertMessage; }
    void dismissAlert();

    // Consent and recording.
    bool consentDismissed() const;
    bool skipFutureConsent() const { return m_skipFutureConsent; }
    void setSkipFutureConsent(bool value);
    bool showConsent() const { return m_showConsent; }
    void recordTapped();
    void showDisclaimer();
    void resetDisclaimer();
    void cancelConsent();
    void confirmStartRecording();
    void stopTapped();
    void togglePause();
    // Seconds of audio written to the recording so far.
    double elapsedSeconds() const;
    // Import: whether the file dialog may open (saves edits and stops the audio first), then
    // the chosen file. Refused with an alert while the library cannot be read.
    bool prepareImport();
    // While the library cannot be read: what the list says in its place, and where the file is
    // kept untouched. Empty otherwise.
    QString unreadableLibraryText() const;
    void importAudio(const QString &path);

    // Deletion.
    bool showDelete() const { return m_showDelete; }
    void requestDelete();
    void cancelDelete();
    void deleteSelected();

    // Detail disclosure, notes sections, sharing.
    bool detailsExpanded() const { return m_detailsExpanded; }
    void setDetailsExpanded(bool value);
    bool includePrivateNotes() const { return m_includePrivateNotes; }
    void setIncludePrivateNotes(bool value);
    const QSet<int> &expandedSections() const { return m_expandedSections; }
    void toggleSection(int id);

    // Notes.
    std::optional<QUuid> pendingNotesID() const { return m_pendingNotesID; }
    bool notesInProgress(const MeetingRecord &record) const;
    // The store is finishing this meeting or notes are being made for it.
    bool notesWorking(const MeetingRecord &record) const;
    QString notesStatusText(const MeetingRecord &record) const;
    std::optional<QString> notesCompletionText(const MeetingRecord &record) const;
    std::optional<QString> notesErrorText(const MeetingRecord &record) const;
    bool showsCreateNotes(const MeetingRecord &record) const;
    bool canCreateNotes() const;
    QString createNotesTitle(const MeetingRecord &record) const;
    void createNotes(const MeetingRecord &record);

    // Export: the text as the detail shows it now (unsaved edits included), the proposed file
    // name, and the write of a chosen file, on a worker (a failure goes to the alert).
    std::optional<QString> exportText(const MeetingRecord &record, bool markdown) const;
    QString proposedExportName(bool markdown) const;
    void writeExport(const QString &path, const QString &text);

    // Audio and transcript.
    std::optional<QUuid> playingID() const { return m_playingID; }
    QString audioPath(const MeetingRecord &record) const;
    void togglePlayback(const MeetingRecord &record);
    void playAudio(const MeetingRecord &record);
    void stopPlayback();
    void revealAudio(const MeetingRecord &record);
    void retranscribe(const MeetingRecord &record);
    // An import (its copy or its transcription) or a transcription of saved audio runs and can
    // be stopped.
    bool canCancelTranscription() const;
    void cancelTranscription();

signals:
    // Any change of the view state above; the widgets redraw from it.
    void changed();
    // The drafts were replaced (not typed): the fields show the new texts.
    void draftsReloaded();
    void alertMessageChanged();
    void showConsentChanged();
    void showDeleteChanged();
    // A meeting the user chose to delete is gone with its audio.
    void meetingDeleted();

private:
    void setSelectedID(const std::optional<QUuid> &id);
    void setAlertMessage(const std::optional<QString> &text);
    void setShowConsent(bool value);
    void setShowDelete(bool value);
    void setConsentDismissed(bool value);
    void setPendingNotesID(const std::optional<QUuid> &id);
    void startMeeting();
    QCoro::Task<> deleteMeeting(MeetingRecord record);
    QCoro::Task<> keepDraftsIfUnsaved(QCoro::Task<> saving, MeetingRecord edited);

    // Reactions to the store's published state.
    void meetingsChanged();
    void activeMeetingChanged();
    void recordingChanged();
    void transcribingChanged();
    void errorMessageChanged();

    AppController &m_controller;
    MeetingStore &m_store;
    MeetingsViewServices m_services;
    DefaultsFile m_defaults;

    std::optional<QUuid> m_selectedID;
    QString m_titleDraft;
    QString m_notesDraft;
    QString m_titleBaseline;
    QString m_notesBaseline;
    QHash<QUuid, Draft> m_pendingDrafts;
    bool m_skipFutureConsent = false;
    bool m_showConsent = false;
    bool m_showDelete = false;
    std::optional<QString> m_alertMessage;
    bool m_detailsExpanded = false;
    bool m_includePrivateNotes = false;
    QSet<int> m_expandedSections;
    std::optional<QUuid> m_pendingNotesID;
    std::unique_ptr<AudioFilePlayer> m_player;
    std::optional<QUuid> m_playingID;

    // The last seen values of the store's fields whose changes trigger a reaction.
    std::optional<QUuid> m_seenActiveID;
    bool m_seenRecording = false;
    bool m_seenTranscribing = false;
    // A save of edits is running; the store's new list is looked at when it has ended.
    bool m_savingEdits = false;
    bool m_meetingsChangedWhileSaving = false;
};
