#pragma once

#include "dashboard/settings/leaderboard_access.h"

// The community service as the Privacy card meets it: uploads, loads and deletions are counted,
// the sync error is the test's, and the nickname rule only trims.
class FakeLeaderboardAccess : public LeaderboardAccess {
    Q_OBJECT

public:
    using LeaderboardAccess::LeaderboardAccess;

    std::optional<QString> syncError() const override { return error; }
    QCoro::Task<bool> ingest() override
    {
        ++uploads;
        co_return accept;
    }
    QCoro::Task<> loadLeaderboard(QString) override
    {
        ++loads;
        co_return;
    }
    QCoro::Task<std::optional<QString>> deleteRemoteData(QString) override
    {
        ++deletions;
        co_return QStringLiteral("Your leaderboard data was deleted.");
    }
    std::optional<QString> sanitizedNickname(const QString &raw) const override
    {
        const QString cleaned = raw.simplified();
        return cleaned.isEmpty() ? std::nullopt : std::optional<QString>(cleaned);
    }
    void setError(std::optional<QString> value)
    {
        error = std::move(value);
        emit syncErrorChanged();
    }

    std::optional<QString> error;
    int uploads = 0;
    int loads = 0;
    int deletions = 0;
    bool accept = true;
};
