#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One place on the service's leaderboard.
struct LeaderboardRow {
    QString displayName;
    qint64 minutesSaved = 0;
    qint64 rank = 0;

    // How lists tell rows apart: "3-QuietFalcon4821".
    QString identity() const { return QString::number(rank) + QLatin1Char('-') + displayName; }
    bool operator==(const LeaderboardRow &) const = default;
};

// This installation's own place.
struct YouRow {
    QString displayName;
    qint64 minutesSaved = 0;
    qint64 rank = 0;
    bool inTop = false; // among the rows of `top`

    bool operator==(const YouRow &) const = default;
};

struct LeaderboardResponse {
    QList<LeaderboardRow> top;
    std::optional<YouRow> you;

    bool operator==(const LeaderboardResponse &) const = default;

    // Decodes the service's answer: "top" (array) required, "you" optional (null means none);
    // every row key required with its type; other keys ignored. No value when anything is off.
    static std::optional<LeaderboardResponse> decode(const QByteArray &json);
};
