#pragma once

#include "community/usage_sources.h"
#include "dashboard/settings/leaderboard_access.h"

class AnalyticsClient;

// The access of the running program, over the community's analytics client: uploads what
// `usage` reads, and a deletion of the remote data resets `usage`'s counters.
class AnalyticsLeaderboardAccess : public LeaderboardAccess {
    Q_OBJECT

public:
    AnalyticsLeaderboardAccess(AnalyticsClient &client, UsageSources usage, QObject *parent = nullptr);

    std::optional<QString> syncError() const override;
    QCoro::Task<bool> ingest() override;
    QCoro::Task<> loadLeaderboard(QString deviceId) override;
    QCoro::Task<std::optional<QString>> deleteRemoteData(QString deviceId) override;
    std::optional<QString> sanitizedNickname(const QString &raw) const override;

private:
    AnalyticsClient &m_client;
    UsageSources m_usage;
};
