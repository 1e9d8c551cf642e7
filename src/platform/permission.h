#pragma once

#include "core/raw_value.h"

#include <QMap>
#include <QString>
#include <QStringList>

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
