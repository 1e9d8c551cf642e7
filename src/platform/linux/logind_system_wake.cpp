#include "platform/linux/logind_system_wake.h"

#include <QDBusConnection>

LogindSystemWake::LogindSystemWake(QObject *parent)
    : SystemWake(parent)
{
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void LogindSystemWake::onPrepareForSleep(bool goingToSleep)
{
    if (!goingToSleep)
        emit didWake();
}
