#pragma once

#include "platform/permission_probe.h"

#include <QList>
#include <QMap>

// The desktop's permission answers as a test sets them; requests and openings are recorded.
class FakePermissionProbe final : public PermissionProbe {
public:
    QMap<Permission, PermissionStatus> answers;
    QList<Permission> requests;
    QList<Permission> opened;
    // What "Allow" does: nothing, unless a test grants on request.
    bool grantOnRequest = false;
    // Where the desktop's settings are, and whether opening them works (no settings program: not).
    PermissionSettingsLink link;
    bool opens = true;

    PermissionStatus status(Permission permission) const override
    {
        return answers.value(permission, PermissionStatus::undetermined);
    }
    void request(Permission permission) override
    {
        requests << permission;
        if (grantOnRequest)
            answers.insert(permission, PermissionStatus::granted);
    }
    PermissionSettingsLink settingsLink(Permission) const override { return link; }
    bool openSettings(Permission permission) override
    {
        opened << permission;
        return opens;
    }
    void grantAll()
    {
        for (const Permission permission : allCases<Permission>())
            answers.insert(permission, PermissionStatus::granted);
    }
};
