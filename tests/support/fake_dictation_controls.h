#pragma once

#include "dictation/dictation_controls.h"

#include <QList>
#include <QPair>

// Dictation as the tray menu sees it, for the menu tested on its own: the state is set by the
// test (setters notify as the controller does), and the actions are recorded. Pausing and
// resuming change the pause as the controller's do, so the menu's next build shows it.
class FakeDictationControls : public DictationControls {
    Q_OBJECT

public:
    using DictationControls::DictationControls;

    std::optional<QString> lastError() const override { return m_lastError; }
    std::optional<QDateTime> pausedUntil() const override { return m_pausedUntil; }
    bool isListening() const override { return listening; }
    bool isRecording() const override { return recording; }
    bool isWorking() const override { return working; }
    StatusIconState statusIconState() const override { return m_iconState; }
    bool onDeviceRewriteAvailable() const override { return false; }
    QString hotkeyUnavailableReason() const override { return hotkeyProblem; }

    bool startListening() override
    {
        ++startListeningCalls;
        listening = true;
        return true;
    }
    void pause(double seconds) override
    {
        pauses << seconds;
        m_pausedUntil = QDateTime::currentDateTimeUtc().addSecs(static_cast<qint64>(seconds));
    }
    void resume() override
    {
        ++resumes;
        m_pausedUntil.reset();
    }
    void hotkeyChanged(Hotkey key) override { hotkeys << key; }
    void checkCloudKey(Backend backend) override { checkedBackends << backend; }
    void setAppRewriteMode(RewriteMode mode, const std::optional<QString> &appId) override
    {
        rewriteModes << qMakePair(mode, appId);
    }
    void applyRecoveryIssue() override { ++recoveryIssuesApplied; }

    void setLastError(std::optional<QString> error)
    {
        m_lastError = std::move(error);
        emit lastErrorChanged();
    }
    void setStatusIconState(StatusIconState state)
    {
        m_iconState = state;
        emit statusIconStateChanged();
    }

    bool listening = false;
    bool recording = false;
    bool working = false;
    QString hotkeyProblem;

    int startListeningCalls = 0;
    QList<double> pauses;
    int resumes = 0;
    QList<Hotkey> hotkeys;
    QList<Backend> checkedBackends;
    QList<QPair<RewriteMode, std::optional<QString>>> rewriteModes;
    int recoveryIssuesApplied = 0;

private:
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_pausedUntil;
    StatusIconState m_iconState = StatusIconState::idle;
};
