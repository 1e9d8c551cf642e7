#pragma once

#include "core/raw_value.h"
#include "settings/usage_event.h"

// The panes of the dashboard window. The raw value is also the title in the sidebar.
enum class DashboardPane {
    home,
    history,
    meetings,
    personalize,
    settings,
    leaderboard,
};

template <>
struct RawValueTable<DashboardPane> {
    static constexpr std::array<RawValueEntry<DashboardPane>, 6> entries{{
        {DashboardPane::home, u"Home"},
        {DashboardPane::history, u"History"},
        {DashboardPane::meetings, u"Meetings"},
        {DashboardPane::personalize, u"Personalize"},
        {DashboardPane::settings, u"Settings"},
        {DashboardPane::leaderboard, u"Leaderboard"},
    }};
};

// The tabs of the Personalize pane; the raw value is the tab's title and identity.
enum class PersonalizeTab {
    dictionary,
    snippets,
    styles,
    knowMe,
};

template <>
struct RawValueTable<PersonalizeTab> {
    static constexpr std::array<RawValueEntry<PersonalizeTab>, 4> entries{{
        {PersonalizeTab::dictionary, u"Dictionary"},
        {PersonalizeTab::snippets, u"Snippets"},
        {PersonalizeTab::styles, u"Styles"},
        {PersonalizeTab::knowMe, u"Know Me"},
    }};
};

// The visit counter of a pane. Meetings has none of its own and counts as History.
constexpr UsageEvent usageEvent(DashboardPane pane)
{
    switch (pane) {
    case DashboardPane::home:
        return UsageEvent::paneHome;
    case DashboardPane::history:
    case DashboardPane::meetings:
        return UsageEvent::paneHistory;
    case DashboardPane::personalize:
        return UsageEvent::panePersonalize;
    case DashboardPane::settings:
        return UsageEvent::paneSettings;
    case DashboardPane::leaderboard:
        return UsageEvent::paneLeaderboard;
    }
    return UsageEvent::paneHome;
}

constexpr UsageEvent usageEvent(PersonalizeTab tab)
{
    switch (tab) {
    case PersonalizeTab::dictionary:
        return UsageEvent::tabDictionary;
    case PersonalizeTab::snippets:
        return UsageEvent::tabSnippets;
    case PersonalizeTab::styles:
        return UsageEvent::tabStyles;
    case PersonalizeTab::knowMe:
        return UsageEvent::tabProfile;
    }
    return UsageEvent::tabDictionary;
}

// The panes the sidebar lists as rows, in order; Leaderboard has a row of its own further down.
inline constexpr std::array<DashboardPane, 5> sidebarPanes{DashboardPane::home, DashboardPane::history,
                                                           DashboardPane::meetings, DashboardPane::personalize,
                                                           DashboardPane::settings};
