#pragma once

#include "dictation/pending_results.h"
#include "dictation/status_icon_state.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the dashboard and the tray show of dictation: whether it listens, records or works, until
// when it is paused, its last error, the status icon's state drawn from those, why the push-to-talk
// key is off, and (as the results window sees them) the results of the session that wait to be
// copied or dismissed.
class DictationActivity : public PendingResults {
    Q_OBJECT

public:
    using PendingResults::PendingResults;

    virtual bool isListening() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isWorking() const = 0;
    virtual std::optional<QDateTime> pausedUntil() const = 0;
    virtual std::optional<QString> lastError() const = 0;
    // Why the push-to-talk key cannot be watched; empty while it can.
    virtual QString hotkeyUnavailableReason() const = 0;
    // An error first, then a pause, then recording, then working. Implementations emit
    // statusIconStateChanged after each change of those four.
    StatusIconState statusIconState() const;

signals:
    void isListeningChanged();
    void isRecordingChanged();
    void isWorkingChanged();
    void pausedUntilChanged();
    void lastErrorChanged();
    void hotkeyUnavailableReasonChanged();
    // Any change that the status icon may draw differently.
    void statusIconStateChanged();
};
