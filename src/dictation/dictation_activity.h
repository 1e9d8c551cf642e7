#pragma once

#include "dictation/pending_results.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the dashboard and the tray show of dictation: whether it listens, records or works, until
// when it is paused, its last error, why the push-to-talk key is off, and (as the results window
// sees them) the results of the session that wait to be copied or dismissed.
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

signals:
    void isListeningChanged();
    void isRecordingChanged();
    void isWorkingChanged();
    void pausedUntilChanged();
    void lastErrorChanged();
    void hotkeyUnavailableReasonChanged();
};
