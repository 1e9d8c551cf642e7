#pragma once

#include "platform/system_wake.h"

#include <QDBusConnection>

// Wake-ups as systemd-logind announces them on the system bus (PrepareForSleep false).
// Without a system bus or logind nothing is ever reported.
class LogindSystemWake final : public SystemWake {
    Q_OBJECT

public:
    explicit LogindSystemWake(QObject *parent = nullptr);
    // Listens on `bus` instead of the system bus (a test's stand-in for logind).
    LogindSystemWake(const QDBusConnection &bus, QObject *parent = nullptr);

    // Whether the signal is being listened to (false without a bus to listen on).
    bool isListening() const { return m_listening; }

private slots:
    void onPrepareForSleep(bool goingToSleep);

private:
    bool m_listening = false;
};
