/*
 * Converts a snippet to a JSON object and back, refusing incomplete input.
 */
#include "settings/snippet.h"

#include <QJsonObject>

QJsonValue Snippet::toJson() const
{
    return QJsonObject{
        {QStringLiteral("trigger"), trigger},
        {QStringLiteral("expansion"), expansion},
    };
}

std::optional<Snippet> Snippet::fromJson(const QJsonValue &json)
{
    // For anything but an object this gives an empty one, so the lookups are harmless before the
    // type check.
    const QJsonObject object = json.toObject();
    const QJsonValue trigger = object.value(QLatin1String("trigger"));
    const QJsonValue expansion = object.value(QLatin1String("expansion"));
    if (!json.isObject() || !trigger.isString() || !expansion.isString())
        return std::nullopt;
    return Snippet{QUuid::createUuid(), trigger.toString(), expansion.toString()};
}
