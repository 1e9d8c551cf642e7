#pragma once

#include "platform/permission.h"

// The desktop's answers about the three permissions.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    virtual PermissionStatus status(Permission permission) const = 0;
    // Asks once; must not block for long and must not prompt for any other permission.
    virtual void request(Permission permission) = 0;
    virtual PermissionSettingsLink settingsLink(Permission permission) const = 0;
    virtual bool openSettings(Permission permission) = 0;
};
