/*
 * Draws the leaderboard page as a header followed by either the ranked board or a single message
 * card, with LeaderboardPresentation choosing between them. Changes in the client, the identity,
 * the dashboard state or the settings lead to one response, a scheduled rebuild that reads the
 * values again and recreates the content. Fetching is separate: a refresh task starts with the
 * pane and again when the sharing setting flips, and its results come back through the same
 * signals.
 */
#include "dashboard/ui/leaderboard_pane.h"

#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "core/ui/look.h"
#include "core/ui/palette.h"
#include "dashboard/dashboard_formatters.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/leaderboard_presentation.h"
#include "dashboard/ui/small_views.h"
#include "settings/settings_source.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using namespace DashboardUi;

LeaderboardPane::LeaderboardPane(DashboardContext &context, QWidget *parent)
    : RebuildingView(parent)
    , m_context(context)
    , m_sharing(context.settings.settings().shareAnalytics)
{
    setObjectName(QStringLiteral("leaderboardPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    AnalyticsClient &client = *context.community.analytics;
    connect(&client, &AnalyticsClient::leaderboardChanged, this, &LeaderboardPane::scheduleRebuild);
    connect(&client, &AnalyticsClient::isLoadingLeaderboardChanged, this, &LeaderboardPane::scheduleRebuild);
    connect(&client, &AnalyticsClient::leaderboardErrorChanged, this, &LeaderboardPane::scheduleRebuild);
    connect(&client, &AnalyticsClient::syncErrorChanged, this, &LeaderboardPane::scheduleRebuild);
    connect(&context.identity, &AnalyticsIdentityStore::identityChanged, this, &LeaderboardPane::scheduleRebuild);
    connect(&context.state, &DashboardState::isRefreshingLeaderboardChanged, this, &LeaderboardPane::scheduleRebuild);
    // This signal covers all settings, so the last sharing value is kept for comparison. Changing
    // an unrelated setting redraws the pane but does not start another refresh.
    connect(&context.settings, &SettingsSource::settingsChanged, this, [this] {
        const bool sharing = m_context.settings.settings().shareAnalytics;
        if (sharing != m_sharing) {
            m_sharing = sharing;
            restartTask();
        }
        scheduleRebuild();
    });
    // The refresh is set going before the first drawing, so that drawing reads the loading state
    // as it stands afterwards.
    restartTask();
    rebuildNow();
}

LeaderboardPane::~LeaderboardPane()
{
    // The task captures the community handle and a guarded state pointer but not the pane, so a
    // refresh already under way does not refer back to this object.
    m_task.cancel();
}

void LeaderboardPane::restartTask()
{
    m_task.cancel();
    QPointer<DashboardState> state(&m_context.state);
    // Cancelling only keeps a refresh from starting: one that runs still lowers the state's
    // refreshing flag when its requests return.
    m_task = startTask(
        [community = m_context.community, state](CancellationToken) -> QCoro::Task<> {
            // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
            auto refresh = LeaderboardRefresh::refreshIfSharing(community, state.data());
            co_await refresh;
        },
        QStringLiteral("leaderboard refresh"));
}

// Discards the previous content and builds it anew, so pointers to widgets made here must not be
// kept from one rebuild to the next. The layout from the constructor stays and is filled again.
void LeaderboardPane::rebuild()
{
    const Look look = m_context.look();
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    column->addWidget(pageHeader(look, QStringLiteral("Leaderboard"),
                                 QStringLiteral("Ranked by time back. Your name is the one you set in Settings."),
                                 this));
    column->addSpacing(10);
    const AnalyticsClient &client = *m_context.community.analytics;
    const LeaderboardPresentation shown = LeaderboardPresentation::of(
        m_context.settings.settings().shareAnalytics, m_context.state.isRefreshingLeaderboard(),
        client.isLoadingLeaderboard(), client.leaderboard(), client.leaderboardError(), client.syncError());
    // board() dereferences the client's leaderboard without a check, so it may be called only once
    // the presentation has settled on a board.
    if (shown.kind == LeaderboardPresentation::Kind::board) {
        column->addWidget(board());
        return;
    }
    // Stays empty for any kind other than the two handled below; the card then receives an empty
    // function.
    std::function<void()> action;
    if (shown.kind == LeaderboardPresentation::Kind::sharingOff) {
        // The switch the card speaks of, at the foot of Settings, not the pane's top.
        action = [state = &m_context.state] { state->revealInSettings(QStringLiteral("shareAnalytics")); };
    } else if (shown.kind == LeaderboardPresentation::Kind::failed) {
        // Not tied to the pane: it runs to its end even when the user moves on.
        action = [community = m_context.community, state = QPointer<DashboardState>(&m_context.state)] {
            // The returned handle is dropped, so the cancel calls on m_task in restartTask() and
            // the destructor do not reach a retry. The state pointer is guarded because the retry
            // can outlast more than the click that began it.
            startTask(
                [community, state](CancellationToken) -> QCoro::Task<> {
                    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
                    auto refresh = LeaderboardRefresh::refresh(community, state.data());
                    co_await refresh;
                },
                QStringLiteral("leaderboard retry"));
        };
    }
    column->addWidget(emptyStateCard(look, m_context.reduceMotion(), shown.title, shown.message, shown.buttonTitle,
                                     std::move(action), this));
}

QWidget *LeaderboardPane::board()
{
    const Look look = m_context.look();
    // A copy, so the top rows and the user's own entry come from the same response throughout.
    const LeaderboardResponse response = *m_context.community.analytics->leaderboard();
    RoundedBox *card = makeCard(look, this);
    card->setObjectName(QStringLiteral("leaderboardBoard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 8, 20, 8);
    column->setSpacing(0);
    const QColor highlight
        = look.dark ? withAlpha(Palette::accentDark(), 0.1) : withAlpha(Palette::accentLight(), 0.08);

    // Fills one row, for the top list and for the user's separate row alike. It captures by
    // reference and must not outlive this call.
    auto rowContent = [&](QWidget *row, qint64 rank, const QString &name, bool highlighted, qint64 minutes) {
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 11, 0, 11);
        line->setSpacing(12);
        // Ranks 1 to 3 get the accent and 4 onwards the secondary ink. The test uses the rank in
        // the entry, not its position in the list, so two rows that both carry rank 3 would both
        // be accented.
        QLabel *rankLabel
            = text(DashboardText::rankLabel(rank), 13, QFont::Bold, rank < 4 ? look.accent : look.secondaryInk, row);
        rankLabel->setObjectName(QStringLiteral("rank"));
        // A fixed width lines up the names whatever the number of digits in the rank.
        rankLabel->setFixedWidth(34);
        line->addWidget(rankLabel);
        QLabel *nameLabel = text(name, 13, highlighted ? QFont::Bold : QFont::Normal, look.ink, row);
        nameLabel->setObjectName(QStringLiteral("name"));
        line->addWidget(nameLabel);
        if (highlighted) {
            auto *badge = new RoundedBox(withAlpha(Palette::accentMid(), 0.12), Qt::transparent, 5, row);
            badge->setObjectName(QStringLiteral("youBadge"));
            auto *badgeLine = new QHBoxLayout(badge);
            badgeLine->setContentsMargins(6, 2, 6, 2);
            // On its tinted badge the light accent needs a shade more depth to stay readable.
            QLabel *you = text(QStringLiteral("YOU"), 10, QFont::Bold,
                               look.dark ? look.accent : look.accent.darker(106), badge);
            you->setFont(UiFont::logical(10, QFont::Bold, true));
            badgeLine->addWidget(you);
            line->addWidget(badge);
        }
        line->addStretch(1);
        QLabel *minutesLabel = text(DashboardText::formatMinutes(minutes) + QStringLiteral(" back"), 12.5,
                                    QFont::Medium, look.secondaryInk, row);
        minutesLabel->setObjectName(QStringLiteral("minutes"));
        line->addWidget(minutesLabel);
    };

    // mid() returns the whole list when it is shorter than the limit, so a short or empty board
    // needs no special case here.
    const QList<LeaderboardRow> rows = response.top.mid(0, LeaderboardPresentation::places);
    for (int i = 0; i < rows.size(); ++i) {
        const LeaderboardRow &entry = rows.at(i);
        // Lines go between rows, not above the first: five rows get four lines.
        if (i > 0)
            column->addWidget(new Hairline(look.hairline, card));
        const bool highlighted = LeaderboardPresentation::isOwnRow(entry, response.you);
        auto *row = new RoundedBox(highlighted ? highlight : QColor(Qt::transparent), Qt::transparent, 0, card);
        row->setObjectName(QStringLiteral("leaderboardRow"));
        row->setProperty("highlighted", highlighted);
        rowContent(row, entry.rank, entry.displayName, highlighted, entry.minutesSaved);
        column->addWidget(row);
    }
    // QColor takes alpha from 0 to 255: 0.11 * 255 = 28.05 rounds to 28 for white on dark, and
    // 0.09 * 255 = 22.95 rounds to 23 for black on light.
    const QColor tint = look.dark ? QColor(255, 255, 255, qRound(0.11 * 255)) : QColor(0, 0, 0, qRound(0.09 * 255));
    // The tail stands for the places without a row. The list was cut to the limit above, so this
    // count cannot be negative; it is zero when every place is filled, and the tail is added even
    // then. The second argument tells it whether any rows come before it.
    auto *tail = new MaskedBoardTail(LeaderboardPresentation::places - int(rows.size()), !rows.isEmpty(), look.hairline,
                                     tint, m_context.reduceMotion(), card);
    tail->setObjectName(QStringLiteral("maskedTail"));
    tail->setProperty("count", LeaderboardPresentation::places - int(rows.size()));
    column->addWidget(tail);
    // A user among the top rows is already highlighted there, so the separate row appears only
    // when the response has an entry for them outside the top. It follows the tail, set off by
    // three dots between two lines.
    if (response.you && !response.you->inTop) {
        column->addWidget(new Hairline(look.hairline, card));
        auto *gap = new QHBoxLayout;
        gap->setContentsMargins(4, 6, 4, 6);
        QLabel *dots = text(QStringLiteral("\u00B7\u00B7\u00B7"), 13, QFont::Bold, look.tertiaryInk, card);
        dots->setObjectName(QStringLiteral("gap"));
        gap->addWidget(dots);
        gap->addStretch(1);
        column->addLayout(gap);
        column->addWidget(new Hairline(look.hairline, card));
        auto *own = new RoundedBox(highlight, Qt::transparent, 0, card);
        own->setObjectName(QStringLiteral("ownRow"));
        // Highlighting is passed as true without isOwnRow(), since this entry is the user's by
        // definition; it brings the bold name and the badge.
        rowContent(own, response.you->rank, response.you->displayName, true, response.you->minutesSaved);
        column->addWidget(own);
    }
    return card;
}
