#pragma once

#include "meetings/meeting_record.h"

#include <QWidget>

class MeetingElapsedRow;
class MeetingsViewState;
class QAction;
class QFrame;
class QLabel;
class ElidingLineEdit;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class TranscriptTextView;

// The selected meeting: header with the title field, the notes card, the live conversation
// while it records, the private notes and the "Recording details" card with audio and
// transcript.
class MeetingDetailView : public QWidget {
    Q_OBJECT

public:
    MeetingDetailView(MeetingsViewState &state, QWidget *parent);
    void refresh();
    void tick();
    // The fields take the drafts (the state replaced them, the user did not type them).
    void reloadDrafts();

signals:
    void copyNotesRequested();
    void exportRequested(bool markdown);
    void copyConversationRequested();

private:
    QWidget *buildHeader();
    QWidget *buildNotesCard();
    QWidget *buildLiveConversation();
    QWidget *buildPrivateNotes();
    QWidget *buildRecordingDetails();
    void refreshNotes(const MeetingRecord &record);
    void announceNotesOutcome(const MeetingRecord &record, bool working, const std::optional<QString> &completion,
                              const std::optional<QString> &error);
    void rebuildSections(const MeetingRecord &record);
    void showAudioLength(double seconds, bool incomplete = false);

    MeetingsViewState &m_state;

    // Header.
    QLabel *m_date = nullptr;
    ElidingLineEdit *m_title = nullptr;
    QPushButton *m_saveChanges = nullptr;
    QLabel *m_audioLine = nullptr;
    bool m_recordingShown = false; // the meeting shown is being recorded

    // Notes card.
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_copyNotes = nullptr;
    QToolButton *m_share = nullptr;
    QAction *m_includeMine = nullptr;
    QPushButton *m_createNotes = nullptr;
    QLabel *m_privacyWarning = nullptr;
    QLabel *m_notesStatus = nullptr;
    QLabel *m_notesCompletion = nullptr;
    QWidget *m_sections = nullptr;
    QVBoxLayout *m_sectionsLayout = nullptr;
    QFrame *m_notesEmpty = nullptr;
    QLabel *m_notesEmptyHint = nullptr;
    QLabel *m_notesError = nullptr;
    QString m_sectionsKey;
    QString m_announcedNotesOutcome;

    // Live conversation.
    QWidget *m_live = nullptr;
    QLabel *m_liveCaption = nullptr;
    MeetingElapsedRow *m_liveElapsed = nullptr;
    TranscriptTextView *m_liveTranscript = nullptr;

    // Private notes.
    QLabel *m_unsaved = nullptr;
    bool m_toldUnsaved = false;
    bool m_saveAsked = false;
    QPlainTextEdit *m_notesEditor = nullptr;
    bool m_loadingNotes = false;

    // Recording details.
    QPushButton *m_disclosure = nullptr;
    QWidget *m_detailsContent = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_reveal = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_copyConversation = nullptr;
    QLabel *m_conversationStatus = nullptr;
    TranscriptTextView *m_transcript = nullptr;
    QFrame *m_transcriptBox = nullptr;
    QLabel *m_noTranscript = nullptr;
    QLabel *m_incomplete = nullptr;
    QPushButton *m_transcribe = nullptr;
};
