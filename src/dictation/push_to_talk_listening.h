#pragma once

#include "platform/hotkey.h"

#include <QDateTime>

#include <optional>

// What the settings ask of the push-to-talk key: change it (the listener follows), and bring
// listening back to life when a permission arrives, unless the user paused dictation. The
// dictation controller answers in the program.
class PushToTalkListening {
public:
    virtual ~PushToTalkListening() = default;

    virtual void hotkeyChanged(Hotkey key) = 0;
    virtual bool isListening() const = 0;
    virtual std::optional<QDateTime> pausedUntil() const = 0;
    // True when listening.
    virtual bool startListening() = 0;
};
