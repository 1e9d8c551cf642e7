/*
 * Defines the shared categories and the default line format.
 */
#include "core/logging.h"

VNT_LOGGING_CATEGORY(lcAsync, "async")
VNT_LOGGING_CATEGORY(lcStorage, "storage")
VNT_LOGGING_CATEGORY(lcSettings, "settings")

namespace Logging {

QString categoryName(QStringView component)
{
    // Must stay equal to the prefix in VNT_LOGGING_CATEGORY, or filter rules built from this name
    // miss the category.
    return QStringLiteral("app.vantelo.") + component.toString();
}

void installMessagePattern()
{
    // An empty value counts as set too.
    if (qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN"))
        return;
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{category} "
                                      "%{if-debug}debug%{endif}%{if-info}info%{endif}%{if-warning}warning%{endif}"
                                      "%{if-critical}error%{endif}%{if-fatal}fatal%{endif}: %{message}"));
}

} // namespace Logging
