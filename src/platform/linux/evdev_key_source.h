#pragma once

#include "platform/key_event_source.h"

#include <functional>
#include <vector>

class QSocketNotifier;

// Key events read straight from the keyboards in /dev/input, where the user may read them
// (usually as a member of the "input" group). Works in any session and sees keys that X11
// never gets, such as Fn on keyboards that report it. Read-only: devices are never grabbed.
class EvdevKeySource final : public KeyEventSource {
    Q_OBJECT

public:
    // `folder` is where the event devices live.
    explicit EvdevKeySource(QString folder = QStringLiteral("/dev/input"), QObject *parent = nullptr);
    ~EvdevKeySource() override;

    bool start(Hotkey key) override;
    void stop() override;
    std::optional<bool> isKeyDown(int keyCode) const override;
    QString unavailableReason() const override { return m_reason; }
    QString mechanismName() const override { return QStringLiteral("keyboards in /dev/input"); }

    // Whether any event device here can be read at all.
    static bool anyReadableDevice(const QString &folder = QStringLiteral("/dev/input"));

private:
    struct Device {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
    };

    void readDevice(int fd);

    QString m_folder;
    std::vector<Device> m_devices;
    int m_keyCode = 0;
    QString m_reason;
};

// Reads every event waiting on `fd` (an event device, or a recording of one) and hands each of
// `keyCode` on as press, repeat or release, until `onEvent` answers false or nothing is left.
void readEvdevKeyEvents(int fd, int keyCode, const std::function<bool(KeyEventSource::Action)> &onEvent);
