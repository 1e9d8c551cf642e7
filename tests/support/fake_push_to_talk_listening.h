#pragma once

#include "dictation/push_to_talk_listening.h"
#include "support/fake_dictation_activity.h"

#include <QList>

// The push-to-talk listener as a test sets it: key changes, starts, pauses and resumes are
// recorded; a start listens unless `startFails`. Pausing and resuming change the pause as the
// controller's do, here and in `activity` when one is given (so a menu built next shows it).
class FakePushToTalkListening final : public PushToTalkListening {
public:
    void hotkeyChanged(Hotkey key) override { keys << key; }
    bool isListening() const override { return listening; }
    std::optional<QDateTime> pausedUntil() const override { return paused; }
    bool startListening() override
    {
        ++starts;
        listening = !startFails;
        return listening;
    }
    void pause(double seconds) override
    {
        pauses << seconds;
        paused = QDateTime::currentDateTimeUtc().addSecs(static_cast<qint64>(seconds));
        if (activity)
            activity->setPausedUntil(paused);
    }
    void resume() override
    {
        ++resumes;
        paused.reset();
        if (activity)
            activity->setPausedUntil(std::nullopt);
    }

    bool listening = true;
    bool startFails = false;
    std::optional<QDateTime> paused;
    QList<Hotkey> keys;
    int starts = 0;
    QList<double> pauses;
    int resumes = 0;
    FakeDictationActivity *activity = nullptr;
};
