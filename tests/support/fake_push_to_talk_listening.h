#pragma once

#include "dictation/push_to_talk_listening.h"

#include <QList>

// The push-to-talk listener as a test sets it: key changes and starts are recorded; a start
// listens unless `startFails`.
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

    bool listening = true;
    bool startFails = false;
    std::optional<QDateTime> paused;
    QList<Hotkey> keys;
    int starts = 0;
};
