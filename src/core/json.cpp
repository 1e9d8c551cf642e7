#include "core/json.h"

#include <QHash>
#include <QJsonDocument>

#include <cmath>
#include <mutex>

namespace Json {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceMSecs = 978307200000LL;
// Beyond this, milliseconds no longer fit comfortably and QDateTime loses meaning.
constexpr double kMaxSeconds = 8.0e12;

// A stored date may carry digits below the millisecond (its seconds are any number), QDateTime
// keeps milliseconds. So that reading a file and writing it back changes none of its dates, the
// exact number of every such date read is kept by its millisecond and written again for a date
// of that same millisecond. A date of another millisecond (a changed one) writes its own value.
class FinerDigits {
public:
    static FinerDigits &instance()
    {
        static FinerDigits digits;
        return digits;
    }

    void remember(qint64 msecs, double seconds)
    {
        const std::lock_guard lock(m_mutex);
        // Bounded: past this, only the finer digits of older reads are forgotten.
        if (m_seconds.size() >= kLimit)
            m_seconds.clear();
        m_seconds.insert(msecs, seconds);
    }

    std::optional<double> recall(qint64 msecs) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_seconds.constFind(msecs);
        return found == m_seconds.cend() ? std::nullopt : std::optional(*found);
    }

private:
    static constexpr qsizetype kLimit = 1 << 16;
    mutable std::mutex m_mutex;
    QHash<qint64, double> m_seconds;
};

// Seconds since the reference date as a millisecond count writes them.
double plainSeconds(qint64 msecs)
{
    return msecs % 1000 == 0 ? double(msecs / 1000) : double(msecs) / 1000.0;
}

std::optional<QJsonValue> present(const QJsonObject &object, const QString &key)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

[[noreturn]] void wrongType(const QString &key, const char *expected)
{
    throw DecodeError(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)));
}

std::optional<qint64> toInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives its fallback for fractions and out-of-range numbers: two different
    // fallbacks tell a failure from a real value, including the 64-bit extremes.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    if (first != second)
        return std::nullopt;
    return first;
}

template <typename T, typename Convert>
std::optional<T> tolerant(const QJsonObject &object, const QString &key, Convert convert)
{
    const auto value = present(object, key);
    return value ? convert(*value) : std::nullopt;
}

template <typename T, typename Convert>
std::optional<T> strict(const QJsonObject &object, const QString &key, const char *expected, Convert convert)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    auto converted = convert(*value);
    if (!converted)
        wrongType(key, expected);
    return converted;
}

template <typename T>
T required(const std::optional<T> &value, const QString &key)
{
    if (!value)
        throw DecodeError(QStringLiteral("\"%1\" is missing").arg(key));
    return *value;
}

std::optional<bool> asBool(const QJsonValue &v)
{
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}
std::optional<double> asDouble(const QJsonValue &v)
{
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}
std::optional<QString> asString(const QJsonValue &v)
{
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}
std::optional<QJsonObject> asObject(const QJsonValue &v)
{
    return v.isObject() ? std::optional(v.toObject()) : std::nullopt;
}
std::optional<QJsonArray> asArray(const QJsonValue &v)
{
    return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
}

} // namespace

DecodeError::DecodeError(const QString &what)
    : std::runtime_error(what.toStdString())
{
}

QByteArray serialize(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isUndefined())
        return QByteArrayLiteral("null");
    // Qt writes only objects and arrays: write the value inside an array and take it out.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray serializeOrdered(const QList<std::pair<QString, QJsonValue>> &members)
{
    QByteArray out("{");
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out.append(',');
        first = false;
        out.append(serialize(QJsonValue(key))).append(':').append(serialize(value));
    }
    out.append('}');
    return out;
}

std::optional<QJsonValue> parse(const QByteArray &bytes)
{
    // Qt reads only objects and arrays: read the document as the single element of an array.
    // Anything that is not exactly one value ("1,2", "", "]") then fails or counts wrong.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const auto array = document.array();
    if (array.size() != 1)
        return std::nullopt;
    return array.first();
}

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    const auto value = parse(bytes);
    return value ? asObject(*value) : std::nullopt;
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes)
{
    const auto value = parse(bytes);
    return value ? asArray(*value) : std::nullopt;
}

QJsonValue fromDate(const QDateTime &date)
{
    const qint64 msecs = date.toMSecsSinceEpoch() - kReferenceMSecs;
    if (const auto exact = FinerDigits::instance().recall(msecs))
        return QJsonValue(*exact);
    return QJsonValue(plainSeconds(msecs));
}

std::optional<QDateTime> toDate(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds)
        return std::nullopt;
    const auto msecs = qint64(std::llround(seconds * 1000.0));
    if (plainSeconds(msecs) != seconds)
        FinerDigits::instance().remember(msecs, seconds);
    return QDateTime::fromMSecsSinceEpoch(msecs + kReferenceMSecs, Qt::UTC);
}

QJsonValue fromUuid(const QUuid &uuid)
{
    return QString::fromLatin1(uuid.toByteArray(QUuid::WithoutBraces).toUpper());
}

std::optional<QUuid> toUuid(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    // QUuid reads some malformed texts leniently: accept only what it writes back the same.
    if (uuid.toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return uuid;
}

std::optional<bool> strictBool(const QJsonObject &o, const QString &k)
{
    return strict<bool>(o, k, "a Boolean", asBool);
}
std::optional<double> strictDouble(const QJsonObject &o, const QString &k)
{
    return strict<double>(o, k, "a number", asDouble);
}
std::optional<qint64> strictInt(const QJsonObject &o, const QString &k)
{
    return strict<qint64>(o, k, "an integer", toInt);
}
std::optional<QString> strictString(const QJsonObject &o, const QString &k)
{
    return strict<QString>(o, k, "a text", asString);
}
std::optional<QDateTime> strictDate(const QJsonObject &o, const QString &k)
{
    // A number too far out for a calendar date is the right type all the same: it leaves only
    // its own member absent instead of failing the whole record.
    const auto value = present(o, k);
    if (value && value->isDouble() && !toDate(*value))
        return std::nullopt;
    return strict<QDateTime>(o, k, "a date", toDate);
}
std::optional<QUuid> strictUuid(const QJsonObject &o, const QString &k)
{
    return strict<QUuid>(o, k, "a UUID", toUuid);
}
std::optional<QJsonObject> strictObject(const QJsonObject &o, const QString &k)
{
    return strict<QJsonObject>(o, k, "an object", asObject);
}
std::optional<QJsonArray> strictArray(const QJsonObject &o, const QString &k)
{
    return strict<QJsonArray>(o, k, "an array", asArray);
}

bool requireBool(const QJsonObject &o, const QString &k)
{
    return required(strictBool(o, k), k);
}
qint64 requireInt(const QJsonObject &o, const QString &k)
{
    return required(strictInt(o, k), k);
}
QString requireString(const QJsonObject &o, const QString &k)
{
    return required(strictString(o, k), k);
}
QDateTime requireDate(const QJsonObject &o, const QString &k)
{
    return required(strictDate(o, k), k);
}
QUuid requireUuid(const QJsonObject &o, const QString &k)
{
    return required(strictUuid(o, k), k);
}

std::optional<QMap<QString, qint64>> integerMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QMap<QString, qint64> map;
    try {
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), requireInt(object, it.key()));
    } catch (const DecodeError &) {
        return std::nullopt;
    }
    return map;
}

std::optional<bool> tolerantBool(const QJsonObject &o, const QString &k)
{
    return tolerant<bool>(o, k, asBool);
}
std::optional<double> tolerantDouble(const QJsonObject &o, const QString &k)
{
    return tolerant<double>(o, k, asDouble);
}
std::optional<qint64> tolerantInt(const QJsonObject &o, const QString &k)
{
    return tolerant<qint64>(o, k, toInt);
}
std::optional<QString> tolerantString(const QJsonObject &o, const QString &k)
{
    return tolerant<QString>(o, k, asString);
}
std::optional<QDateTime> tolerantDate(const QJsonObject &o, const QString &k)
{
    return tolerant<QDateTime>(o, k, toDate);
}
std::optional<QUuid> tolerantUuid(const QJsonObject &o, const QString &k)
{
    return tolerant<QUuid>(o, k, toUuid);
}

} // namespace Json
