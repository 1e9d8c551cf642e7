#pragma once

#include "dictation/dictation_lifecycle.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// What the dashboard asks of dictation: whether it listens, records or works, until when it is
// paused, why it is off, and the results of the session that wait to be copied or dismissed.
class DictationActivity : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isListening() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isWorking() const = 0;
    virtual std::optional<QDateTime> pausedUntil() const = 0;
    virtual std::optional<QString> lastError() const = 0;
    // Why the push-to-talk key cannot be watched; empty while it can.
    virtual QString hotkeyUnavailableReason() const = 0;
    virtual const DictationLifecycle &lifecycle() const = 0;

    virtual void copyPendingResult(const QUuid &id) = 0;
    virtual void dismissPendingResult(const QUuid &id) = 0;

signals:
    void isListeningChanged();
    void isRecordingChanged();
    void isWorkingChanged();
    void pausedUntilChanged();
    void hotkeyUnavailableReasonChanged();
    void lifecycleChanged();
};
