/*
 * Turns the sharing choice, the progress flags, the standings and the two error texts into the
 * single state the pane shows, and runs the refresh that precedes it. The choice is a chain of
 * early returns, so the order of the tests is the priority of the states. The refresh raises the
 * state's flag, uploads usage, loads the standings and lowers the flag again.
 */
#include "dashboard/leaderboard_presentation.h"

#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "dashboard/dashboard_state.h"

#include <QPointer>

LeaderboardPresentation LeaderboardPresentation::of(bool shareAnalytics, bool refreshing, bool loading,
                                                    const std::optional<LeaderboardResponse> &leaderboard,
                                                    const std::optional<QString> &leaderboardError,
                                                    const std::optional<QString> &syncError)
{
    // Comes first so that standings or errors left from earlier do not show once sharing is off.
    if (!shareAnalytics)
        return {Kind::sharingOff, QStringLiteral("Sharing is off"),
                QStringLiteral(
                    "Turn on \u201CShare anonymous usage & leaderboard rank\u201D in Settings \u25B8 Privacy to join."),
                QStringLiteral("Open Settings")};
    // Standings already held stay up during a refresh, since loading is shown only when there are
    // none.
    if ((refreshing || loading) && !leaderboard)
        return {Kind::loading, QStringLiteral("Loading\u2026"), QStringLiteral("Fetching the current standings."), {}};
    // A load error outranks an upload error, and either one replaces standings still held.
    if (leaderboardError)
        return {Kind::failed, QStringLiteral("Leaderboard unavailable"), *leaderboardError,
                QStringLiteral("Try again")};
    if (syncError)
        return {Kind::failed, QStringLiteral("Leaderboard update failed"), *syncError, QStringLiteral("Try again")};
    if (!leaderboard)
        return {Kind::noStandings,
                QStringLiteral("No standings yet"),
                QStringLiteral("Dictate a bit, then check back \u2014 this refreshes automatically."),
                {}};
    return {Kind::board, {}, {}, {}};
}

bool LeaderboardPresentation::isOwnRow(const LeaderboardRow &row, const std::optional<YouRow> &you)
{
    return you && you->inTop && you->rank == row.rank && you->displayName == row.displayName;
}

namespace LeaderboardRefresh {

QCoro::Task<> refresh(CommunityAccess community, DashboardState *state)
{
    // The state may be destroyed during either wait, so it is tested again before the flag is
    // lowered.
    QPointer<DashboardState> guard(state);
    if (guard)
        guard->setRefreshingLeaderboard(true);
    AnalyticsClient &client = *community.analytics;
    // The load runs whatever became of the upload. Named tasks: GCC 12 may destroy temporaries of
    // a co_await expression twice.
    auto ingest = client.ingest(community.usage);
    co_await ingest;
    // Read after the upload has ended, so the load uses the identity as it is then.
    const QString deviceId = community.usage.identity->identity().deviceId;
    auto load = client.loadLeaderboard(deviceId);
    co_await load;
    if (guard)
        guard->setRefreshingLeaderboard(false);
}

QCoro::Task<> refreshIfSharing(CommunityAccess community, DashboardState *state)
{
    // Tested once, before the upload; a choice changed later does not stop a refresh under way.
    if (community.usage.sharing()) {
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto refreshing = refresh(std::move(community), state);
        co_await refreshing;
    }
}

} // namespace LeaderboardRefresh
