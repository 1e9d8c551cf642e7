/*
 * Gathers the built-in icon in eight sizes as the fallback for the theme's icon.
 */
#include "core/ui/app_icon.h"

QIcon AppIcon::icon()
{
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/vantelo/icons/app.vantelo-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("app.vantelo"), builtIn);
}
