#pragma once

#include "dictation/dictation_controls.h"
#include "support/fake_dictation_activity.h"

#include <QList>

// What only the tray asks of dictation, for the menu tested on its own: the icon's state is set
// by the test (the setter notifies as the controller does), and the actions are recorded. Pausing
// and resuming change the given activity's pause as the controller's do, so the menu's next build
// shows it.
class FakeDictationControls : public DictationControls {
    Q_OBJECT

public:
    explicit FakeDictationControls(FakeDictationActivity &activity, QObject *parent = nullptr)
        : DictationControls(parent)
        , m_activity(activity)
    {
    }

    StatusIconState statusIconState() const override { return m_iconState; }
    bool onDeviceRewriteAvailable() const override { return false; }

    void pause(double seconds) override
    {
        pauses << seconds;
        m_activity.setPausedUntil(QDateTime::currentDateTimeUtc().addSecs(static_cast<qint64>(seconds)));
    }
    void resume() override
    {
        ++resumes;
        m_activity.setPausedUntil(std::nullopt);
    }
    void applyRecoveryIssue() override { ++recoveryIssuesApplied; }

    void setStatusIconState(StatusIconState state)
    {
        m_iconState = state;
        emit statusIconStateChanged();
    }

    QList<double> pauses;
    int resumes = 0;
    int recoveryIssuesApplied = 0;

private:
    FakeDictationActivity &m_activity;
    StatusIconState m_iconState = StatusIconState::idle;
};
