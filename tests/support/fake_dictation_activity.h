#pragma once

#include "dictation/dictation_activity.h"

#include <QList>

// What dictation is doing, as a test sets it: each setter notifies as the controller would, and
// the pending results' copy and dismiss requests are recorded (a dismissal also takes the result
// away, as it does in the program).
class FakeDictationActivity : public DictationActivity {
    Q_OBJECT

public:
    using DictationActivity::DictationActivity;

    bool isListening() const override { return m_listening; }
    bool isRecording() const override { return m_recording; }
    bool isWorking() const override { return m_working; }
    std::optional<QDateTime> pausedUntil() const override { return m_pausedUntil; }
    std::optional<QString> lastError() const override { return m_lastError; }
    QString hotkeyUnavailableReason() const override { return m_hotkeyUnavailableReason; }
    const DictationLifecycle &lifecycle() const override { return m_lifecycle; }

    void copyPendingResult(const QUuid &id) override { copied.append(id); }
    void dismissPendingResult(const QUuid &id) override
    {
        dismissed.append(id);
        m_lifecycle.pending.removeIf([&id](const DictationLifecycle::Pending &p) { return p.id == id; });
        emit lifecycleChanged();
    }

    void setListening(bool on)
    {
        m_listening = on;
        emit isListeningChanged();
    }
    void setRecording(bool on)
    {
        m_recording = on;
        emit isRecordingChanged();
    }
    void setWorking(bool on)
    {
        m_working = on;
        emit isWorkingChanged();
    }
    void setPausedUntil(std::optional<QDateTime> until)
    {
        m_pausedUntil = std::move(until);
        emit pausedUntilChanged();
    }
    void setLastError(std::optional<QString> error) { m_lastError = std::move(error); }
    void setHotkeyUnavailableReason(const QString &reason)
    {
        m_hotkeyUnavailableReason = reason;
        emit hotkeyUnavailableReasonChanged();
    }
    void setPending(QList<DictationLifecycle::Pending> pending)
    {
        m_lifecycle.pending = std::move(pending);
        emit lifecycleChanged();
    }

    QList<QUuid> copied;
    QList<QUuid> dismissed;

private:
    bool m_listening = true;
    bool m_recording = false;
    bool m_working = false;
    std::optional<QDateTime> m_pausedUntil;
    std::optional<QString> m_lastError;
    QString m_hotkeyUnavailableReason;
    DictationLifecycle m_lifecycle;
};
