/*
 * Passes the card's requests on to the analytics client, adding the usage sources it was given,
 * and turns the client's results into the simpler types of the interface. The client is held by
 * reference and must outlive this object.
 */
#include "dashboard/settings/analytics_leaderboard_access.h"

#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"

AnalyticsLeaderboardAccess::AnalyticsLeaderboardAccess(AnalyticsClient &client, UsageSources usage, QObject *parent)
    : LeaderboardAccess(parent)
    , m_client(client)
    , m_usage(std::move(usage))
{
    // Forwards signal to signal, so listeners need not know the client.
    connect(&m_client, &AnalyticsClient::syncErrorChanged, this, &LeaderboardAccess::syncErrorChanged);
}

std::optional<QString> AnalyticsLeaderboardAccess::syncError() const
{
    return m_client.syncError();
}

QCoro::Task<bool> AnalyticsLeaderboardAccess::ingest()
{
    auto upload = m_client.ingest(m_usage);
    const bool accepted = co_await upload;
    co_return accepted;
}

QCoro::Task<> AnalyticsLeaderboardAccess::loadLeaderboard(QString deviceId)
{
    auto loading = m_client.loadLeaderboard(std::move(deviceId));
    co_await loading;
}

QCoro::Task<std::optional<QString>> AnalyticsLeaderboardAccess::deleteRemoteData(QString deviceId)
{
    auto deleting = m_client.deleteRemoteData(std::move(deviceId), *m_usage.counters);
    const RemoteDataDeletion outcome = co_await deleting;
    // An empty message becomes no value, so the caller tests one thing only.
    std::optional<QString> message;
    if (!outcome.message.isEmpty())
        message = outcome.message;
    co_return message;
}

std::optional<QString> AnalyticsLeaderboardAccess::sanitizedNickname(const QString &raw) const
{
    // The leading colons are needed: without them the member would call itself without end.
    return ::sanitizedNickname(raw);
}
