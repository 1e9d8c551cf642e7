#pragma once

#include <QObject>
#include <QString>

#include <optional>

// This installation's anonymous identity for the community features.
struct AnalyticsIdentity {
    QString deviceId;
    QString displayName;

    bool operator==(const AnalyticsIdentity &) const = default;
};

// Loads "analytics_identity.json" from the data folder, or makes a new identity when the file
// is missing or unusable, and writes it back at once. Never fails.
class AnalyticsIdentityStore : public QObject {
    Q_OBJECT

public:
    static constexpr const char *fileName = "analytics_identity.json";

    explicit AnalyticsIdentityStore(QObject *parent = nullptr);
    // For tests and tools: a store whose file lives in `folder`.
    explicit AnalyticsIdentityStore(const QString &folder, QObject *parent = nullptr);

    AnalyticsIdentity identity() const { return m_identity; }
    // Publishes and writes, also when the value is unchanged.
    void setIdentity(const AnalyticsIdentity &identity);

    void save();

signals:
    void identityChanged();

private:
    QString m_folder;
    AnalyticsIdentity m_identity;
};

// A fresh public handle: adjective, noun and a number from 1000 to 9999 (e.g. "BrightHeron4821").
QString randomDisplayName();
// Rewrites an old-form handle ("Quiet Falcon 42") to the current form ("QuietFalcon42").
QString migrateLegacyDisplayName(const QString &name);
// A nickname typed by the user, cleaned: control and format characters removed, white space
// runs joined to one space, at most 40 characters; no value when nothing is left.
std::optional<QString> sanitizedNickname(const QString &raw);
