#include "community/analytics_client.h"
#include "dashboard/settings/leaderboard_access.h"
#include "dictation/app_controller.h"

#include <QPointer>

ControllerLeaderboardAccess::ControllerLeaderboardAccess(AppController &controller, QObject *parent)
    : LeaderboardAccess(parent), m_controller(controller)
{
}

std::optional<QString> ControllerLeaderboardAccess::syncError() const
{
    return std::nullopt;
}

QCoro::Task<bool> ControllerLeaderboardAccess::ingest()
{
    auto upload = m_controller.analyticsClient().ingest(m_controller);
    const bool accepted = co_await upload;
    co_return accepted;
}

QCoro::Task<> ControllerLeaderboardAccess::loadLeaderboard(QString)
{
    co_return;
}

QCoro::Task<std::optional<QString>> ControllerLeaderboardAccess::deleteRemoteData(QString)
{
    co_return std::nullopt;
}

std::optional<QString> ControllerLeaderboardAccess::sanitizedNickname(const QString &raw) const
{
    const QString cleaned = raw.simplified();
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}
