#pragma once

#include "platform/permission_probe.h"

#include <QStringList>

#include <functional>

// The three permissions on a Linux desktop: a microphone that opens, the AT-SPI bus switched on,
// and keyboards that can be watched (always on X11; readable /dev/input devices elsewhere; on
// GNOME's Wayland session, a custom shortcut whose command Vantelo has heard).
class LinuxPermissionProbe final : public PermissionProbe {
public:
    // What the probe asks of this computer; tests give their own answers.
    struct Environment {
        std::function<QStringList()> inputDeviceIds; // the capture devices present
        std::function<bool()> defaultInputOpens; // the default capture device starts
        std::function<bool()> accessibilityEnabled; // the AT-SPI bus is switched on
        std::function<void()> enableAccessibility;
        std::function<bool()> x11Session;
        std::function<bool()> inputDevicesReadable; // some /dev/input event device opens
        std::function<QString()> currentDesktop; // XDG_CURRENT_DESKTOP, upper case
        std::function<bool(const QString &)> hasProgram;
        std::function<bool()> keyBindingHeard; // a key binding's step (a custom shortcut) came
        std::function<void(const QString &)> copyText; // onto the clipboard

        static Environment live();
    };

    explicit LinuxPermissionProbe(Environment environment = Environment::live());

    PermissionStatus status(Permission permission) const override;
    void request(Permission permission) override;
    PermissionSettingsLink settingsLink(Permission permission) const override;
    bool openSettings(Permission permission) override;

private:
    PermissionStatus microphoneStatus() const;
    // GNOME on Wayland without readable keyboards: the key is a custom shortcut of the desktop.
    bool customShortcutIsTheKey() const;

    Environment m_environment;

    // A microphone that opened once stays granted while the same devices are present.
    mutable QStringList m_testedDevices;
    mutable PermissionStatus m_microphone = PermissionStatus::undetermined;
};
