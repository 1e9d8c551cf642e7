#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// A spoken trigger and the text delivered instead of the transcript. The id lives only as
// long as the process: every load hands out fresh ones.
struct Snippet {
    QUuid id{};
    QString trigger{};
    QString expansion{};

    bool operator==(const Snippet &) const = default;

    // {"trigger", "expansion"}: the id is never written.
    QJsonValue toJson() const;
    // Both keys required as strings; other keys ignored; a fresh id; the trigger as stored.
    static std::optional<Snippet> fromJson(const QJsonValue &json);
};

Q_DECLARE_METATYPE(Snippet)
