#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// What the user told the Know Me interview about themselves; it only feeds the cleanup prompt
// and the personal dictionary. Values are kept exactly as assigned.
struct Profile {
    QString name{};
    QString occupation{};
    QString industry{};
    QStringList workNames{};
    QStringList homeNames{};
    QStringList technicalTerms{};
    QString communicationStyle{};
    QString additionalContext{};

    // Tested on the raw values: a name of spaces or a list holding one empty text is not empty.
    bool isEmpty() const;

    bool operator==(const Profile &) const = default;

    // The "profile.json" object: all eight keys, always written.
    QJsonValue toJson() const;
    // Every key required with its JSON type; other keys are ignored.
    static std::optional<Profile> fromJson(const QJsonValue &json);
};

Q_DECLARE_METATYPE(Profile)
