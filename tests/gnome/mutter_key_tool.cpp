// Sends keys through GNOME Shell's own remote-desktop service: each argument is a key name
// (xkbcommon's, e.g. "Escape", "F9") tapped, "+name" pressed, "-name" released. For the GNOME
// session script and its tests.
#include "support/desktop/mutter_remote_keyboard.h"

#include <QCoreApplication>
#include <QThread>

#include <xkbcommon/xkbcommon.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MutterRemoteKeyboard keyboard;
    if (!keyboard.start()) {
        std::fprintf(stderr, "mutter-key: %s\n", qPrintable(keyboard.error()));
        return 1;
    }
    for (const QString &argument : app.arguments().mid(1)) {
        const bool press = argument.startsWith(QLatin1Char('+'));
        const bool release = argument.startsWith(QLatin1Char('-'));
        const QString name = press || release ? argument.mid(1) : argument;
        const xkb_keysym_t keysym = xkb_keysym_from_name(name.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
        if (keysym == XKB_KEY_NoSymbol) {
            std::fprintf(stderr, "mutter-key: no key named %s\n", qPrintable(name));
            return 2;
        }
        const bool sent = press || release ? keyboard.key(int(keysym), press) : keyboard.tap(int(keysym));
        if (!sent) {
            std::fprintf(stderr, "mutter-key: %s\n", qPrintable(keyboard.error()));
            return 1;
        }
    }
    return 0;
}
