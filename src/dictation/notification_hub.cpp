/*
 * Turns a posted name into a signal on one process-wide hub; names it does not know are ignored.
 */
#include "dictation/notification_hub.h"

NotificationHub &NotificationHub::instance()
{
    static NotificationHub hub;
    return hub;
}

void NotificationHub::post(const QString &name)
{
    if (name == QLatin1String(retryTranscriptionName))
        emit retryTranscription();
}
