#pragma once

#include "meetings/meeting_action_gate.h"
#include "settings/defaults_file.h"

#include <QObject>
#include <QString>

#include <functional>

class MeetingWork;
class MeetingStore;

// Starting, pausing and stopping a meeting recording from the window, with the consent sheet
// before a start unless the user chose not to be asked again ("meetingConsentDismissed").
class MeetingRecordingControl : public QObject {
    Q_OBJECT

public:
    static constexpr const char *consentKey = "meetingConsentDismissed";

    // `beforeStart` runs when the user asks to record, before the sheet or the start: what
    // the window holds (unsaved edits, playing audio) is settled first.
    MeetingRecordingControl(MeetingWork &operations, MeetingStore &store, const QString &defaultsPath,
                            std::function<void()> beforeStart, QObject *parent = nullptr);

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
    bool isMeetingActionBlocked() const { return m_gate.isBlocked(); }

signals:
    // The consent setting, the sheet's check box, or whether a start is possible changed.
    void changed();
    void showConsentChanged();
    // The recording began, ended, paused or resumed.
    void recordingChanged();

private:
    void setShowConsent(bool value);
    void setConsentDismissed(bool value);
    void startMeeting();

    MeetingWork &m_operations;
    MeetingStore &m_store;
    MeetingActionGate m_gate;
    DefaultsFile m_defaults;
    std::function<void()> m_beforeStart;
    bool m_skipFutureConsent = false;
    bool m_showConsent = false;
};
