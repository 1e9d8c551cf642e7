/*
 * Turns posted names into signals by exact, case-sensitive comparison.
 */
#include "core/notification_hub.h"

NotificationHub &NotificationHub::instance()
{
    static NotificationHub hub;
    return hub;
}

// Signals are emitted on the calling thread; a new name needs its own branch here.
void NotificationHub::post(const QString &name)
{
    if (name == QLatin1String(retryTranscriptionName))
        emit retryTranscription();
    else if (name == QLatin1String(openDashboardName))
        emit openDashboard();
    else if (name == QLatin1String(playHelloName))
        emit playHello();
    else if (name == QLatin1String(csatCelebrateName))
        emit csatCelebrate();
}
