/*
 * Decides from a focus's role and flags whether it counts as a text field or terminal, and fetches
 * the installed probes.
 */
#include "platform/destination_probes.h"

#include "platform/platform_services.h"

#include <QSet>

namespace {

const QSet<QString> &textFieldRoles()
{
    static const QSet<QString> roles{
        QStringLiteral("entry"),         QStringLiteral("text"),     QStringLiteral("paragraph"),
        QStringLiteral("document text"), QStringLiteral("terminal"),
    };
    return roles;
}

} // namespace

bool DestinationFocus::isVerifiedTextField() const
{
    // `enabled` is optional: an absent value differs from false and passes, so only an explicit
    // "disabled" rejects the field.
    return textFieldRoles().contains(role) && subrole != secureSubrole && editable && enabled != false;
}

bool DestinationFocus::isVerifiedTerminal() const
{
    return role == terminalRole && subrole != secureSubrole && enabled != false;
}

DestinationFocus DestinationFocus::unreadableTerminal()
{
    // Leaving `enabled` and `subrole` absent lets this pass isVerifiedTerminal().
    DestinationFocus focus;
    focus.role = terminalRole;
    return focus;
}

DestinationProbes DestinationProbes::live()
{
    return PlatformServices::live().probes;
}
