/*
 * Reads the referral data from JSON and keeps the referrer's attribution on disk. The two service
 * answers are decoded strictly, with a faulty field giving no value, while the attribution makes a
 * round trip through a StoreFile by way of save() and load().
 */
#include "community/referral.h"

#include "core/json.h"
#include "settings/store_file.h"

std::optional<ReferralLink> ReferralLink::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = Json::parseObject(json);
    if (!object)
        return std::nullopt;
    try {
        ReferralLink link{Json::requireString(*object, QStringLiteral("code")),
                          Json::requireString(*object, QStringLiteral("sig")),
                          QUrl(Json::requireString(*object, QStringLiteral("url")), QUrl::StrictMode)};
        // A relative address such as "/r/abc" is valid to QUrl, so it needs its own test.
        if (!link.url.isValid() || link.url.isRelative())
            return std::nullopt;
        return link;
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<ReferralStats> ReferralStats::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = Json::parseObject(json);
    if (!object)
        return std::nullopt;
    try {
        // Filled by position; both numbers are integers, so their order must match the struct.
        return ReferralStats{Json::requireInt(*object, QStringLiteral("clicks")),
                             Json::requireInt(*object, QStringLiteral("installs"))};
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<ReferralAttribution> ReferralAttribution::load(const QString &folder)
{
    std::optional<ReferralAttribution> loaded;
    StoreFile file(folder, QString::fromLatin1(fileName));
    // The callback's result tells the file whether the content was usable. `loaded` is set only
    // once both strings are present, so it stays empty otherwise.
    file.read([&](const QJsonValue &value) {
        if (!value.isObject())
            return false;
        const QJsonObject object = value.toObject();
        const QJsonValue referredBy = object.value(QStringLiteral("referredBy"));
        const QJsonValue sig = object.value(QStringLiteral("sig"));
        if (!referredBy.isString() || !sig.isString())
            return false;
        loaded = ReferralAttribution{referredBy.toString(), sig.toString()};
        return true;
    });
    return loaded;
}

bool ReferralAttribution::save(const QString &folder) const
{
    StoreFile file(folder, QString::fromLatin1(fileName));
    // load() looks for exactly these two keys, so both places must change together.
    return file.write(QJsonObject{{QStringLiteral("referredBy"), referredBy}, {QStringLiteral("sig"), sig}});
}
