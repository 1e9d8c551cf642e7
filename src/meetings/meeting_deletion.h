#pragma once

#include "meetings/meeting_action_gate.h"
#include "meetings/meeting_record.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class MeetingWork;
class MeetingSelection;
class MeetingStore;
class MeetingsAlert;

// Deleting the selected meeting with its audio, after the user confirmed it.
class MeetingDeletion : public QObject {
    Q_OBJECT

public:
    // `beforeDelete` runs just before the deletion starts (the audio stops playing).
    MeetingDeletion(MeetingWork &operations, MeetingStore &store, MeetingSelection &selection, MeetingsAlert &alert,
                    std::function<void()> beforeDelete, QObject *parent = nullptr);

    bool showDelete() const { return m_showDelete; }
    void requestDelete();
    void cancelDelete();
    void deleteSelected();

signals:
    void showDeleteChanged();
    // A meeting the user chose to delete is gone with its audio.
    void meetingDeleted();

private:
    void setShowDelete(bool value);
    QCoro::Task<> deleteMeeting(MeetingRecord record);

    MeetingStore &m_store;
    MeetingSelection &m_selection;
    MeetingsAlert &m_alert;
    MeetingActionGate m_gate;
    std::function<void()> m_beforeDelete;
    bool m_showDelete = false;
};
