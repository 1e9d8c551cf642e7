/*
 * Decodes the leaderboard answer on an all-or-nothing basis. decodeRow() throws on the first fault
 * and decode() turns that into no value, so one bad row discards the whole list.
 */
#include "community/leaderboard.h"

#include "core/json.h"

namespace {

LeaderboardRow decodeRow(const QJsonValue &value)
{
    if (!value.isObject())
        throw Json::DecodeError(QStringLiteral("a leaderboard row is not an object"));
    const QJsonObject object = value.toObject();
    // Filled by position: minutesSaved and rank share a type, so swapping them would still
    // compile.
    return LeaderboardRow{Json::requireString(object, QStringLiteral("displayName")),
                          Json::requireInt(object, QStringLiteral("minutesSaved")),
                          Json::requireInt(object, QStringLiteral("rank"))};
}

} // namespace

std::optional<LeaderboardResponse> LeaderboardResponse::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = Json::parseObject(json);
    if (!object)
        return std::nullopt;
    try {
        LeaderboardResponse response;
        const QJsonValue top = object->value(QStringLiteral("top"));
        // A missing key is refused here too, while an empty array passes. Rows keep the order they
        // arrived in.
        if (!top.isArray())
            return std::nullopt;
        for (const QJsonValue &row : top.toArray())
            response.top.append(decodeRow(row));
        // Stays inside the try, as a faulty own row must also end in no value.
        if (const std::optional<QJsonObject> you = Json::strictObject(*object, QStringLiteral("you"))) {
            const LeaderboardRow row = decodeRow(*you);
            response.you
                = YouRow{row.displayName, row.minutesSaved, row.rank, Json::requireBool(*you, QStringLiteral("inTop"))};
        }
        return response;
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}
