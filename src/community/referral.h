#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// This installation's referral link, as the service made it.
struct ReferralLink {
    QString code;
    QString sig;
    QUrl url;

    bool operator==(const ReferralLink &) const = default;
    // Every key required; "url" must parse as an absolute URL.
    static std::optional<ReferralLink> decode(const QByteArray &json);
};

// What the link brought in, as the service counts it.
struct ReferralStats {
    qint64 clicks = 0;
    qint64 installs = 0;

    bool operator==(const ReferralStats &) const = default;
    static std::optional<ReferralStats> decode(const QByteArray &json);
};

// Who invited this installation: the code of a token found at first start, kept in
// "referral_attribution.json" and sent with every usage upload.
struct ReferralAttribution {
    QString referredBy; // lower case
    QString sig; // as it stood in the token

    static constexpr const char *fileName = "referral_attribution.json";

    bool operator==(const ReferralAttribution &) const = default;
    // None when the file is missing, unreadable or not an object with both string keys.
    static std::optional<ReferralAttribution> load(const QString &folder);
    bool save(const QString &folder) const;
};
