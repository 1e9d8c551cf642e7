#pragma once

#include "platform/permission_probe.h"

#include <QStringList>

// The three permissions on a Linux desktop: a microphone that opens, the AT-SPI bus switched on,
// and keyboards that can be watched (always on X11; readable /dev/input devices elsewhere).
class LinuxPermissionProbe final : public PermissionProbe {
public:
    PermissionStatus status(Permission permission) const override;
    void request(Permission permission) override;
    PermissionSettingsLink settingsLink(Permission permission) const override;
    bool openSettings(Permission permission) override;

private:
    PermissionStatus microphoneStatus() const;

    // A microphone that opened once stays granted while the same devices are present.
    mutable QStringList m_testedDevices;
    mutable PermissionStatus m_microphone = PermissionStatus::undetermined;
};
