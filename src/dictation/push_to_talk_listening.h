#pragma once

#include "platform/hotkey.h"

#include <QDateTime>

#include <optional>

// What the settings and the tray ask of the push-to-talk key: change it (the listener follows),
// bring listening back to life when a permission arrives, unless the user paused dictation, and
// pause and resume dictation. The dictation controller answers in the program.
class PushToTalkListening {
public:
    virtual ~PushToTalkListening() = default;

    virtual void hotkeyChanged(Hotkey key) = 0;
    virtual bool isListening() const = 0;
    virtual std::optional<QDateTime> pausedUntil() const = 0;
    // True when listening.
    virtual bool startListening() = 0;
    // Stops listening for `seconds`, after which listening starts again by itself.
    virtual void pause(double seconds) = 0;
    // Ends a pause now and listens again.
    virtual void resume() = 0;
};
