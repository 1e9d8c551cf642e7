#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One recorded dictation.
struct HistoryEntry {
    QUuid id{};
    QDateTime timestamp{};
    QString app{};
    QString text{};
    qint64 words = 0;

    bool operator==(const HistoryEntry &) const = default;

    // {"id", "timestamp", "app", "text", "words"}: upper-case UUID, seconds since 2001.
    QJsonValue toJson() const;
    // All five members required with their types; other members ignored.
    static std::optional<HistoryEntry> fromJson(const QJsonValue &json);
};

Q_DECLARE_METATYPE(HistoryEntry)
