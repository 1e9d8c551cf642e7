#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The small file of values kept outside the settings record (the updater's dates, the meetings
// consent flag, a portal's restore token): an INI file in the configuration folder
// ("~/.config/Vantelo/defaults.conf"). Settings the user chooses live in settings.json.
class DefaultsFile {
public:
    // A file path for tests; empty means the standard location.
    explicit DefaultsFile(QString filePath = {});

    std::optional<QDateTime> date(const QString &key) const; // anything but a date counts as none
    void setDate(const QString &key, const std::optional<QDateTime> &value);
    bool boolValue(const QString &key, bool fallback = false) const;
    void setBool(const QString &key, bool value);

    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
