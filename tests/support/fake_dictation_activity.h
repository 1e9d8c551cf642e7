#pragma once

#include "dictation/dictation_activity.h"

#include <QList>

// What dictation is doing, as a test sets it: each setter notifies as the controller would (the
// status icon's state too, which follows from the error, the pause, recording and working). The
// test keeps results (each change notifies as the controller's does), Copy is recorded and marks
// the entry as a successful copy does, and Dismiss is recorded and removes it.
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

    void copyPendingResult(const QUuid &id) override
    {
        copied << id;
        for (DictationLifecycle::Pending &entry : m_lifecycle.pending) {
            if (entry.id == id) {
                entry.completed = true;
                entry.notice = QStringLiteral("Copied \u2014 paste manually");
            }
        }
        emit lifecycleChanged();
    }
    void dismissPendingResult(const QUuid &id) override
    {
        dismissed << id;
        m_lifecycle.dismiss(id);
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
        emit statusIconStateChanged();
    }
    void setWorking(bool on)
    {
        m_working = on;
        emit isWorkingChanged();
        emit statusIconStateChanged();
    }
    void setPausedUntil(std::optional<QDateTime> until)
    {
        m_pausedUntil = std::move(until);
        emit pausedUntilChanged();
        emit statusIconStateChanged();
    }
    void setLastError(std::optional<QString> error)
    {
        m_lastError = std::move(error);
        emit lastErrorChanged();
        emit statusIconStateChanged();
    }
    void setHotkeyUnavailableReason(const QString &reason)
    {
        m_hotkeyUnavailableReason = reason;
        emit hotkeyUnavailableReasonChanged();
    }
    // Adds a waiting result in front, as a finished take does; returns its id.
    QUuid keep(const QString &text, const QString &notice = QStringLiteral("Raw transcript ready to copy"),
               const QString &appName = QStringLiteral("Text Editor"))
    {
        DictationLifecycle::Pending entry;
        entry.id = QUuid::createUuid();
        entry.text = text;
        entry.notice = notice;
        entry.appName = appName;
        m_lifecycle.keep(entry);
        emit lifecycleChanged();
        return entry.id;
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
