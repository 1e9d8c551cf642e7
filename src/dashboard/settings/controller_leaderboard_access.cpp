/*
 * Serves the leaderboard requests from an app controller, asking it for the analytics client,
 * usage sources and counters at the time of each call instead of keeping them. The controller is
 * held by reference and must outlive this object.
 */
#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "dashboard/controller_community.h"
#include "dashboard/settings/leaderboard_access.h"
#include "dictation/app_controller.h"

ControllerLeaderboardAccess::ControllerLeaderboardAccess(AppController &controller, QObject *parent)
    : LeaderboardAccess(parent)
    , m_controller(controller)
{
    // Bound to the client the controller returns at construction; its signal is passed straight
    // on.
    connect(&m_controller.analyticsClient(), &AnalyticsClient::syncErrorChanged, this,
            &LeaderboardAccess::syncErrorChanged);
}

std::optional<QString> ControllerLeaderboardAccess::syncError() const
{
    return m_controller.analyticsClient().syncError();
}

QCoro::Task<bool> ControllerLeaderboardAccess::ingest()
{
    // The sources are gathered anew for each upload.
    auto upload = m_controller.analyticsClient().ingest(ControllerCommunity::usageSources(m_controller));
    const bool accepted = co_await upload;
    co_return accepted;
}

QCoro::Task<> ControllerLeaderboardAccess::loadLeaderboard(QString deviceId)
{
    auto loading = m_controller.analyticsClient().loadLeaderboard(std::move(deviceId));
    co_await loading;
}

QCoro::Task<std::optional<QString>> ControllerLeaderboardAccess::deleteRemoteData(QString deviceId)
{
    auto deleting = m_controller.analyticsClient().deleteRemoteData(std::move(deviceId), m_controller.usageCounters());
    const RemoteDataDeletion outcome = co_await deleting;
    // An empty message means there is nothing to tell the user, and is returned as no value.
    std::optional<QString> message;
    if (!outcome.message.isEmpty())
        message = outcome.message;
    co_return message;
}

std::optional<QString> ControllerLeaderboardAccess::sanitizedNickname(const QString &raw) const
{
    // The global function, named with leading colons so that this member does not call itself.
    return ::sanitizedNickname(raw);
}
