#pragma once

#include "platform/hotkey.h"

#include <QObject>
#include <QString>

#include <optional>

// A listen-only view of the keyboard: it reports key presses and releases by Linux input
// event code and never grabs or alters a key. It lives and reports on the main thread.
class KeyEventSource : public QObject {
    Q_OBJECT

public:
    enum class Action {
        press,
        release,
        repeat,
    };
    Q_ENUM(Action)

    using QObject::QObject;
    ~KeyEventSource() override = default;

    // Starts reporting; false when `key` cannot be observed here, with the reason in
    // unavailableReason().
    virtual bool start(Hotkey key) = 0;
    virtual void stop() = 0;

    // Whether the key with this input event code is held right now; absent when unknown.
    virtual std::optional<bool> isKeyDown(int keyCode) const = 0;

    // The take the key started has ended by itself (its maximum length, the microphone) while the
    // key still counts as down. A source whose key stays down until a second step lets it go
    // (a toggle), so that its next step starts a take again; true when it did. A key that is held
    // for real stays down: its release ends nothing.
    virtual bool releaseLatchedKey() { return false; }

    // A sentence for the user about why the key cannot be observed; empty after a good start.
    virtual QString unavailableReason() const = 0;

    // How the key is watched, in the words of the log ("XInput 2", "compositor key binding").
    virtual QString mechanismName() const { return QString::fromLatin1(metaObject()->className()); }

    // The display server's time stamp (X server milliseconds) of the event that keyEvent is
    // reporting right now; absent where the source has none. Valid only inside the signal.
    virtual std::optional<unsigned long> eventTime() const { return std::nullopt; }

signals:
    void keyEvent(int keyCode, KeyEventSource::Action action);
    // The reason changed after start(): a watcher that learns late (a portal's answer) whether
    // the key can be observed.
    void unavailableReasonChanged();
};
