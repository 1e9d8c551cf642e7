/*
 * Converts a dictionary word to and from JSON, all or nothing: one alias that is not a string
 * rejects the entry. Since equality includes the fresh id, an entry read back never equals the one
 * written.
 */
#include "settings/dictionary_entry.h"

#include <QJsonArray>
#include <QJsonObject>

QJsonValue DictionaryEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("word"), word},
        {QStringLiteral("aliases"), QJsonArray::fromStringList(aliases)},
    };
}

std::optional<DictionaryEntry> DictionaryEntry::fromJson(const QJsonValue &json)
{
    // Gives an empty object for any other JSON type, so the lookups are harmless before the check.
    const QJsonObject object = json.toObject();
    const QJsonValue word = object.value(QLatin1String("word"));
    const QJsonValue aliases = object.value(QLatin1String("aliases"));
    if (!json.isObject() || !word.isString() || !aliases.isArray())
        return std::nullopt;
    DictionaryEntry entry{QUuid::createUuid(), word.toString(), {}};
    for (const QJsonValue &alias : aliases.toArray()) {
        if (!alias.isString())
            return std::nullopt;
        entry.aliases.append(alias.toString());
    }
    return entry;
}
