#pragma once

#include "community/community_access.h"
#include "community/leaderboard.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

class DashboardState;

// What the Leaderboard pane shows, from the sharing choice and the client's published state:
// the first of five states whose condition holds.
struct LeaderboardPresentation {
    enum class Kind { sharingOff, loading, failed, noStandings, board };

    static constexpr int places = 7;

    Kind kind = Kind::noStandings;
    QString title;
    QString message;
    QString buttonTitle; // empty: no button

    static LeaderboardPresentation of(bool shareAnalytics, bool refreshing, bool loading,
                                      const std::optional<LeaderboardResponse> &leaderboard,
                                      const std::optional<QString> &leaderboardError,
                                      const std::optional<QString> &syncError);

    // A row of the top is the user's own only when both rank and name match.
    static bool isOwnRow(const LeaderboardRow &row, const std::optional<YouRow> &you);
};

namespace LeaderboardRefresh {
// Uploads the usage, then loads the standings for this installation; the state's refreshing
// flag is up meanwhile (when the state still exists at the end).
QCoro::Task<> refresh(CommunityAccess community, DashboardState *state);
// The same, only while the user shares anonymous usage.
QCoro::Task<> refreshIfSharing(CommunityAccess community, DashboardState *state);
} // namespace LeaderboardRefresh
