/*
 * Asks the application object on every call and caches nothing.
 */
#include "core/app_version.h"

#include <QCoreApplication>

QString AppVersion::current()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("\u2014") : version;
}
