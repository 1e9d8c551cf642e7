#pragma once

#include "meetings/meeting_record.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class MeetingWork;
class MeetingStore;

// The notes of a meeting as the window shows them: whether they are being made (asked here or
// by the library), what the progress, completion and failure lines say, and the button that
// creates them again.
class MeetingNotesRequest : public QObject {
    Q_OBJECT

public:
    MeetingNotesRequest(MeetingWork &operations, MeetingStore &store, QObject *parent = nullptr);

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

signals:
    void changed();

private:
    void setPendingNotesID(const std::optional<QUuid> &id);

    MeetingWork &m_operations;
    MeetingStore &m_store;
    std::optional<QUuid> m_pendingNotesID;
};
