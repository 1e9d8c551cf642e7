#pragma once

#include "community/community_access.h"

class AnalyticsIdentityStore;
class Clock;
class DictationActivity;
class DictionaryStore;
class HistoryStore;
class ProfileStore;
class SettingsSource;
class SnippetStore;
class StyleStore;
class UsageCounters;

// What the dashboard's panes show and change: the settings, what dictation is doing, the clock,
// the local stores, and the community's clients and identity. Lent by the program; all of it
// lives as long as the program.
struct DashboardSources {
    SettingsSource &settings;
    DictationActivity &dictation;
    Clock &clock;
    HistoryStore &history;
    UsageCounters &counters;
    DictionaryStore &dictionary;
    SnippetStore &snippets;
    StyleStore &styles;
    ProfileStore &profile;
    AnalyticsIdentityStore &identity;
    CommunityAccess community;
};
