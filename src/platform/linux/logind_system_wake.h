#pragma once

#include "platform/system_wake.h"

// Wake-ups as systemd-logind announces them on the system bus (PrepareForSleep false).
// Without a system bus or logind nothing is ever reported.
class LogindSystemWake final : public SystemWake {
    Q_OBJECT

public:
    explicit LogindSystemWake(QObject *parent = nullptr);

private slots:
    void onPrepareForSleep(bool goingToSleep);
};
