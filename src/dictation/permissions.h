#pragma once

#include "core/async/cancellation_token.h"
#include "core/raw_value.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class Clock;
class PermissionProbe;

// The three grants dictation needs. On Linux: the microphone is a capture device that opens;
// Accessibility is the AT-SPI bus being enabled; Input Monitoring is granted on X11 and means
// readable /dev/input keyboards elsewhere.
enum class Permission {
    microphone,
    accessibility,
    inputMonitoring,
};

enum class PermissionStatus {
    granted,
    denied,
    undetermined,
};

using PermissionStatusMap = QMap<Permission, PermissionStatus>;

template <>
struct RawValueTable<Permission> {
    static constexpr std::array<RawValueEntry<Permission>, 3> entries{{
        {Permission::microphone, u"microphone"},
        {Permission::accessibility, u"accessibility"},
        {Permission::inputMonitoring, u"inputMonitoring"},
    }};
};

// Where the user changes a permission: a settings program to start, or, where this desktop
// has none for it, a short explanation to show instead.
struct PermissionSettingsLink {
    QString program; // empty: no settings program known here
    QStringList arguments;
    QString explanation;
};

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
