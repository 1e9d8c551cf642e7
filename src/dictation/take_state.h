#pragma once

#include "dictation/dictation_activity.h"
#include "dictation/dictation_lifecycle.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class Clock;
class HotkeyEngine;

// What dictation publishes of its takes, for the dashboard, the tray and the results window:
// listening, recording, working, the pause, the last error and the results that wait. The
// controller writes it; every setter notifies, even when the value stays.
class TakeState : public DictationActivity {
    Q_OBJECT

public:
    TakeState(Clock &clock, QObject *parent = nullptr);

    bool isListening() const override { return m_isListening; }
    bool isRecording() const override { return m_isRecording; }
    bool isWorking() const override { return m_isWorking; }
    std::optional<QDateTime> pausedUntil() const override { return m_pausedUntil; }
    std::optional<QString> lastError() const override { return m_lastError; }
    QString hotkeyUnavailableReason() const override;
    const DictationLifecycle &lifecycle() const override { return m_lifecycle; }
    void copyPendingResult(const QUuid &id) override;
    void dismissPendingResult(const QUuid &id) override;

    void setListening(bool value);
    void setRecording(bool value);
    // Ends the recording without telling anyone yet: the stop is announced once its audio is
    // with the engine (announceRecording).
    void endRecordingQuietly() { m_isRecording = false; }
    void announceRecording()
    {
        emit isRecordingChanged();
        emit statusIconStateChanged();
    }
    void setWorking(bool value);
    void setPausedUntil(const std::optional<QDateTime> &value);
    void setLastError(const std::optional<QString> &value);
    // Edits the results, then stamps when each one that is new was kept.
    void modifyLifecycle(const std::function<void(DictationLifecycle &)> &edit);

    // The push-to-talk key whose unavailability is published.
    void followHotkey(const HotkeyEngine &hotkey);
    // Copies a waiting result again (the clipboard is the controller's).
    std::function<void(const QUuid &)> copyResult;

private:
    Clock &m_clock;
    const HotkeyEngine *m_hotkey = nullptr;
    bool m_isListening = false;
    bool m_isRecording = false;
    bool m_isWorking = false;
    std::optional<QDateTime> m_pausedUntil;
    std::optional<QString> m_lastError;
    DictationLifecycle m_lifecycle;
};
