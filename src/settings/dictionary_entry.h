#pragma once

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// A word of the personal dictionary with the ways speech recognition tends to mishear it.
// The id lives only as long as the process: every load hands out fresh ones.
struct DictionaryEntry {
    QUuid id{};
    QString word{};
    QStringList aliases{};

    bool operator==(const DictionaryEntry &) const = default;

    // {"word", "aliases"}: the id is never written.
    QJsonValue toJson() const;
    // Both keys required with their types; other keys ignored; a fresh id.
    static std::optional<DictionaryEntry> fromJson(const QJsonValue &json);
};

Q_DECLARE_METATYPE(DictionaryEntry)
