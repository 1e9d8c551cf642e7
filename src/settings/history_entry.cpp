/*
 * Converts one dictation to and from JSON, using the shared Json helpers so that ids and dates
 * have the same form both ways.
 */
#include "settings/history_entry.h"

#include "core/json.h"

QJsonValue HistoryEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), Json::fromUuid(id)},
        {QStringLiteral("timestamp"), Json::fromDate(timestamp)},
        {QStringLiteral("app"), app},
        {QStringLiteral("text"), text},
        {QStringLiteral("words"), words},
    };
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    try {
        // The values are positional and must follow the member order of HistoryEntry. The first
        // missing or mistyped one throws, and the handler turns that into nullopt.
        return HistoryEntry{
            Json::requireUuid(object, QStringLiteral("id")),    Json::requireDate(object, QStringLiteral("timestamp")),
            Json::requireString(object, QStringLiteral("app")), Json::requireString(object, QStringLiteral("text")),
            Json::requireInt(object, QStringLiteral("words")),
        };
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}
