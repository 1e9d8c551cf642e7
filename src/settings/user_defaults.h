#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The few user-default values that live outside settings.json (the updater's dates, the meetings
// consent flag), kept in an INI file of the configuration folder ("~/.config/Vantelo/defaults.conf").
class UserDefaults {
public:
    // A file path for tests; empty means the standard location.
    explicit UserDefaults(QString filePath = {});

    std::optional<QDateTime> date(const QString &key) const; // anything but a date counts as none
    void setDate(const QString &key, const std::optional<QDateTime> &value);
    bool boolValue(const QString &key, bool fallback = false) const;
    void setBool(const QString &key, bool value);

    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
