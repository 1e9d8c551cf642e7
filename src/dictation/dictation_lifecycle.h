#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Which take may still produce effects, and every result of this run of the program that the
// user may want to copy. Lives in memory only: it is empty at every start.
struct DictationLifecycle {
    struct Pending {
        QUuid id;
        QString text;
        QString notice;
        QString appName;
        bool completed = false;

        bool operator==(const Pending &) const = default;
    };

    std::optional<QUuid> current;
    QList<Pending> pending; // newest first
    // When each pending result was first kept, by its id; the controller stamps them.
    QHash<QUuid, QDateTime> keptAt;

    bool isCurrent(const QUuid &id) const { return current.has_value() && *current == id; }

    // Marks the first entry with this id completed and returns it; nothing when there is no such
    // entry or it was completed already, so a take is committed at most once.
    std::optional<Pending> markCompleted(const QUuid &id);

    // Adds a waiting entry in front, or replaces an uncompleted entry with the same id in place.
    // An empty text, or an id whose entry is completed, changes nothing.
    void keep(const Pending &entry);

    void dismiss(const QUuid &id);

    bool operator==(const DictationLifecycle &) const = default;
};
