/*
 * Converts a profile to and from its JSON object and tests whether it holds anything. Reading is
 * all or nothing: `fromJson` goes through the keys, gathers the outcome in one flag and gives a
 * profile only when that flag held, so a caller never gets a half-filled one. The keys are spelled
 * out in both directions and must stay the same in both.
 */
#include "settings/profile.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// An empty array gives an empty list, not nullopt. One element of another type rejects the whole
// array: ["Ann", 3] gives nullopt, not ["Ann"].
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

} // namespace

bool Profile::isEmpty() const
{
    // A field left out here would make a profile holding only that field count as empty, and
    // `promptContext` would then return nothing for it.
    return name.isEmpty() && occupation.isEmpty() && industry.isEmpty() && communicationStyle.isEmpty()
        && additionalContext.isEmpty() && workNames.isEmpty() && homeNames.isEmpty() && technicalTerms.isEmpty();
}

QJsonValue Profile::toJson() const
{
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("occupation"), occupation},
        {QStringLiteral("industry"), industry},
        {QStringLiteral("workNames"), QJsonArray::fromStringList(workNames)},
        {QStringLiteral("homeNames"), QJsonArray::fromStringList(homeNames)},
        {QStringLiteral("technicalTerms"), QJsonArray::fromStringList(technicalTerms)},
        {QStringLiteral("communicationStyle"), communicationStyle},
        {QStringLiteral("additionalContext"), additionalContext},
    };
}

std::optional<Profile> Profile::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    bool ok = true;
    // A missing key reads as an undefined value, which is no string, so it clears `ok` like a
    // wrong type does; an empty string passes.
    const auto text = [&](const char *key) {
        const QJsonValue value = object.value(QLatin1String(key));
        ok = ok && value.isString();
        return value.toString();
    };
    const auto list = [&](const char *key) {
        const std::optional<QStringList> value = stringList(object.value(QLatin1String(key)));
        ok = ok && value.has_value();
        return value.value_or(QStringList());
    };
    Profile profile;
    profile.name = text("name");
    profile.occupation = text("occupation");
    profile.industry = text("industry");
    profile.workNames = list("workNames");
    profile.homeNames = list("homeNames");
    profile.technicalTerms = list("technicalTerms");
    profile.communicationStyle = text("communicationStyle");
    profile.additionalContext = text("additionalContext");
    if (!ok)
        return std::nullopt;
    return profile;
}
