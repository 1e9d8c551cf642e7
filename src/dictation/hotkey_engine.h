#pragma once

#include "dictation/dictation_capture.h"
#include "dictation/dictation_destination.h"
#include "platform/hotkey.h"
#include "platform/key_event_source.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Watches the push-to-talk key without grabbing it: recognises the configured key going down
// and up, snapshots the destination at the press, and hands press and release to the main
// event loop one turn later. Deliveries queued before a stop are dropped.
class HotkeyEngine : public QObject {
    Q_OBJECT
    // Why the configured key cannot be observed, in words for the user; empty while it can.
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY unavailableReasonChanged)

public:
    // Given the display server's time stamp of the key press where the key source has one.
    using DestinationCaptureFunction = std::function<DictationDestination(std::optional<unsigned long> keyTime)>;
    using CaptureConfigurationFunction = std::function<std::optional<DictationCapture>(const DictationDestination &)>;
    using PressFunction = std::function<void(const DictationDestination &, const std::optional<DictationCapture> &)>;
    using ReleaseFunction = std::function<void()>;

    // Without a source, the live keyboard source of this desktop is used.
    HotkeyEngine(Hotkey hotkey, DestinationCaptureFunction destinationCapture,
                 std::unique_ptr<KeyEventSource> source = {}, QObject *parent = nullptr);
    ~HotkeyEngine() override;

    Hotkey hotkey() const { return m_hotkey; }
    void setHotkey(Hotkey hotkey) { m_hotkey = hotkey; }

    void setCaptureConfiguration(CaptureConfigurationFunction function)
    {
        m_captureConfiguration = std::move(function);
    }
    void setOnPress(PressFunction function) { m_onPress = std::move(function); }
    // Runs inside the key event of a press, before the destination is taken (which may ask other
    // processes): what must not wait for that (the microphone) starts here.
    void setOnKeyDown(std::function<void()> function) { m_onKeyDown = std::move(function); }
    void setOnRelease(ReleaseFunction function) { m_onRelease = std::move(function); }

    // True when the key is being watched.
    bool start();
    // Stops watching; safe without a start. A held key is forgotten without a release.
    void stop();

    bool isListening() const { return m_listening; }
    bool isDown() const { return m_isDown; }
    qint64 callbackGeneration() const { return m_callbackGeneration; }

    // The take ended by itself while the key counts as down: a key that stays down until a second
    // step (a toggle) is let go, so that the next step starts a take.
    void takeEndedByItself();

    // Whether the configured key is physically held right now (absent when it cannot be told);
    // lets the owner end a take whose release was missed.
    std::optional<bool> isHotkeyHeld() const;

    QString unavailableReason() const { return m_unavailableReason; }
    // How the key is watched, for the log.
    QString mechanismName() const;

    // One key event of the source.
    void handleEvent(int keyCode, KeyEventSource::Action action);
    // The press/release step; `keyTime` is the display server's time stamp of the key.
    void handle(bool pressed, std::optional<unsigned long> keyTime = std::nullopt);

signals:
    void unavailableReasonChanged();

private:
    void setUnavailableReason(const QString &reason);

    Hotkey m_hotkey;
    DestinationCaptureFunction m_destinationCapture;
    CaptureConfigurationFunction m_captureConfiguration;
    PressFunction m_onPress;
    std::function<void()> m_onKeyDown;
    ReleaseFunction m_onRelease;
    std::unique_ptr<KeyEventSource> m_source;
    bool m_listening = false;
    bool m_isDown = false;
    qint64 m_callbackGeneration = 0;
    QString m_unavailableReason;
};
