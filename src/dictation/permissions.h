#pragma once

#include "core/async/cancellation_token.h"
#include "core/raw_value.h"
#include "platform/permission.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class Clock;
class PermissionProbe;

// Reading, requesting and watching the three permissions. The button that opens a settings
// link says "Open Settings".
class Permissions {
public:
    // Without a probe, the live probe of this desktop is used.
    explicit Permissions(PermissionProbe *probe = nullptr);

    PermissionStatus status(Permission permission) const;
    PermissionStatusMap statuses() const;

    // Asks once, without waiting for the answer.
    void request(Permission permission) const;

    PermissionSettingsLink settingsLink(Permission permission) const;
    // Starts the settings program of the link; false when there is none or it did not start.
    bool openSettings(Permission permission) const;

    // Reports the whole map on the first pass and whenever any status changes, every `period`,
    // until `token` is cancelled.
    QCoro::Task<> watch(std::chrono::milliseconds period, std::function<void(const PermissionStatusMap &)> onChange,
                        Clock &clock, CancellationToken token) const;

private:
    PermissionProbe &probe() const;

    PermissionProbe *m_probe;
};
