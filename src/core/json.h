#pragma once

#include "core/raw_value.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>
#include <utility>

// The JSON conventions of every file and request body:
// - output is compact;
// - a date is a JSON number of seconds (with fraction) since 2001-01-01 00:00:00 UTC;
// - a UUID is its 36-character hyphenated text in upper case;
// - a document may be a bare true/false/null/number/string, not only an object or array.
//
// Member readers come in two kinds. Strict: an absent member or null gives nullopt (the caller
// keeps its default) and a member of the wrong JSON type throws Json::DecodeError, failing the
// whole decode. Tolerant: any failure (absent, null, wrong type, unknown raw value) gives
// nullopt.
namespace Json {

class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const QString &what);
};

// Compact text of any JSON value, bare values included.
QByteArray serialize(const QJsonValue &value);

// Compact text of an object whose members keep the given order (QJsonObject sorts them).
QByteArray serializeOrdered(const QList<std::pair<QString, QJsonValue>> &members);

// Parses a whole document of any kind; nullopt when the bytes are not exactly one JSON value.
std::optional<QJsonValue> parse(const QByteArray &bytes);
std::optional<QJsonObject> parseObject(const QByteArray &bytes);
std::optional<QJsonArray> parseArray(const QByteArray &bytes);

// Seconds since 2001-01-01 00:00:00 UTC.
QJsonValue fromDate(const QDateTime &date);
// nullopt unless a finite JSON number within the range of dates.
std::optional<QDateTime> toDate(const QJsonValue &value);

QJsonValue fromUuid(const QUuid &uuid);
// nullopt unless a text of exactly 36 characters in the hyphenated form (either case).
std::optional<QUuid> toUuid(const QJsonValue &value);

// Strict readers (see above).
std::optional<bool> strictBool(const QJsonObject &object, const QString &key);
std::optional<double> strictDouble(const QJsonObject &object, const QString &key);
// A JSON number with no fraction that fits in 64 bits.
std::optional<qint64> strictInt(const QJsonObject &object, const QString &key);
std::optional<QString> strictString(const QJsonObject &object, const QString &key);
std::optional<QDateTime> strictDate(const QJsonObject &object, const QString &key);
std::optional<QUuid> strictUuid(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> strictObject(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> strictArray(const QJsonObject &object, const QString &key);

// Required members: absent or null also fail.
bool requireBool(const QJsonObject &object, const QString &key);
qint64 requireInt(const QJsonObject &object, const QString &key);
QString requireString(const QJsonObject &object, const QString &key);
QDateTime requireDate(const QJsonObject &object, const QString &key);
QUuid requireUuid(const QJsonObject &object, const QString &key);

// An object of integers by member name; nullopt when the value is not an object or any member
// is not an integer.
std::optional<QMap<QString, qint64>> integerMap(const QJsonValue &value);

// Tolerant readers (see above).
std::optional<bool> tolerantBool(const QJsonObject &object, const QString &key);
std::optional<double> tolerantDouble(const QJsonObject &object, const QString &key);
std::optional<qint64> tolerantInt(const QJsonObject &object, const QString &key);
std::optional<QString> tolerantString(const QJsonObject &object, const QString &key);
std::optional<QDateTime> tolerantDate(const QJsonObject &object, const QString &key);
std::optional<QUuid> tolerantUuid(const QJsonObject &object, const QString &key);

// A raw-value enumeration read strictly: a text that is no raw value fails too.
template <typename E>
std::optional<E> strictRaw(const QJsonObject &object, const QString &key)
{
    const auto text = strictString(object, key);
    if (!text)
        return std::nullopt;
    if (auto value = fromRaw<E>(*text))
        return value;
    throw DecodeError(QStringLiteral("\"%1\" holds an unknown value").arg(key));
}

template <typename E>
std::optional<E> tolerantRaw(const QJsonObject &object, const QString &key)
{
    const auto text = tolerantString(object, key);
    return text ? fromRaw<E>(*text) : std::nullopt;
}

template <typename E>
E requireRaw(const QJsonObject &object, const QString &key)
{
    if (auto value = fromRaw<E>(requireString(object, key)))
        return *value;
    throw DecodeError(QStringLiteral("\"%1\" holds an unknown value").arg(key));
}

} // namespace Json
