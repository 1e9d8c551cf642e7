/*
 * Reads the desktop's dark flag once directly, then again on each change signal.
 */
#include "shell/ui/app_scheme_follow.h"

#include "core/ui/app_scheme.h"
#include "platform/desktop_appearance.h"

#include <QPointer>

namespace AppScheme {

void follow(DesktopAppearance *appearance)
{
    apply(appearance && appearance->isDark());
    if (appearance) {
        // With the appearance as context object too, Qt drops the connection when it is destroyed.
        QObject::connect(appearance, &DesktopAppearance::changed, appearance,
                         [guard = QPointer<DesktopAppearance>(appearance)] {
                             if (guard)
                                 apply(guard->isDark());
                         });
    }
}

} // namespace AppScheme
