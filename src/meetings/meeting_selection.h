#pragma once

#include "meetings/meeting_record.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class MeetingStore;
class MeetingsAlert;

// Which meeting the window shows, and the unsaved edits of its title and private notes (the
// drafts) with the stored values they are compared with (the baselines). It decides what is
// selected as the library changes, saves edits before they could be lost (another meeting is
// chosen, a recording starts, the window goes), and keeps an edit whose write failed as a draft.
class MeetingSelection : public QObject {
    Q_OBJECT

public:
    // The title and private notes typed for one meeting and not yet known to be saved.
    struct Draft {
        QString title;
        QString notes;
        bool operator==(const Draft &other) const = default;
    };

    MeetingSelection(MeetingStore &store, MeetingsAlert &alert, QObject *parent = nullptr);

    std::optional<QUuid> selectedID() const { return m_selectedID; }
    std::optional<MeetingRecord> selectedMeeting() const;
    void selectMeeting(const std::optional<QUuid> &id);
    void ensureSelection();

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

signals:
    // Another meeting is selected; its drafts are loaded right after.
    void selectionChanged();
    // The drafts, their baselines or the selected meeting's stored record changed.
    void changed();
    // The drafts were replaced (not typed): the fields show the new texts.
    void draftsReloaded();

private:
    void setSelectedID(const std::optional<QUuid> &id);
    QCoro::Task<> keepDraftsIfUnsaved(QCoro::Task<> saving, MeetingRecord edited);
    void meetingsChanged();
    void activeMeetingChanged();
    void transcribingChanged();

    MeetingStore &m_store;
    MeetingsAlert &m_alert;
    std::optional<QUuid> m_selectedID;
    QString m_titleDraft;
    QString m_notesDraft;
    QString m_titleBaseline;
    QString m_notesBaseline;
    QHash<QUuid, Draft> m_pendingDrafts;

    // The last seen values of the store's fields whose changes trigger a reaction.
    std::optional<QUuid> m_seenActiveID;
    bool m_seenTranscribing = false;
    // A save of edits is running; the store's new list is looked at when it has ended.
    bool m_savingEdits = false;
    bool m_meetingsChangedWhileSaving = false;
};
