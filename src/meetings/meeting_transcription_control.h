#pragma once

#include "meetings/meeting_action_gate.h"
#include "meetings/meeting_record.h"

#include <QObject>
#include <QString>

#include <functional>

class MeetingWork;
class MeetingStore;
class MeetingsAlert;

// Bringing audio into the library and transcribing saved audio from the window: importing a
// file, transcribing a meeting again, and stopping either while it runs.
class MeetingTranscriptionControl : public QObject {
    Q_OBJECT

public:
    // `beforeImport` runs once the file dialog may open: what the window holds (unsaved edits,
    // playing audio) is settled first.
    MeetingTranscriptionControl(MeetingWork &operations, MeetingStore &store, MeetingsAlert &alert,
                                std::function<void()> beforeImport, QObject *parent = nullptr);

    // Whether the file dialog may open. Refused with an alert while the library cannot be read.
    bool prepareImport();
    // While the library cannot be read: what the list says in its place, and where the file is
    // kept untouched. Empty otherwise.
    QString unreadableLibraryText() const;
    void importAudio(const QString &path);
    void retranscribe(const MeetingRecord &record);
    // An import (its copy or its transcription) or a transcription of saved audio runs and can
    // be stopped.
    bool canCancelTranscription() const;
    void cancelTranscription();

signals:
    // An import or transcription began, progressed or ended.
    void changed();

private:
    MeetingWork &m_operations;
    MeetingStore &m_store;
    MeetingsAlert &m_alert;
    MeetingActionGate m_gate;
    std::function<void()> m_beforeImport;
};
