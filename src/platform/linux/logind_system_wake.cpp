/*
 * Turns logind's PrepareForSleep signal into didWake(); if the subscription fails, the object
 * stays silent and the reason is logged.
 */
#include "platform/linux/logind_system_wake.h"

#include "core/logging.h"

#include <QDBusError>

VNT_LOGGING_CATEGORY(lcSystemWake, "wake")

LogindSystemWake::LogindSystemWake(QObject *parent)
    : LogindSystemWake(QDBusConnection::systemBus(), parent)
{
}

LogindSystemWake::LogindSystemWake(const QDBusConnection &bus, QObject *parent)
    : SystemWake(parent)
{
    // connect() is not const, so it needs a copy, which refers to the same bus connection.
    QDBusConnection connection = bus;
    m_listening = connection.isConnected()
        && connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                              SLOT(onPrepareForSleep(bool)));
    if (!m_listening)
        qCInfo(
            lcSystemWake, "not listening for wake-ups from sleep: %s",
            qPrintable(connection.isConnected() ? connection.lastError().message() : QStringLiteral("no system bus")));
}

void LogindSystemWake::onPrepareForSleep(bool goingToSleep)
{
    // The signal comes with true before the sleep and with false after it; only the latter is a
    // wake-up.
    if (!goingToSleep)
        emit didWake();
}
