#pragma once

#include "community/usage_sources.h"

class AnalyticsClient;
class Clock;
class ReferralClient;

// What the community's sheets and cards work with: what the usage report reads (the settings
// among it), the two clients of the web service and the clock. Lent by the program; all of it
// lives as long as the program.
struct CommunityAccess {
    UsageSources usage;
    AnalyticsClient *analytics = nullptr;
    ReferralClient *referrals = nullptr;
    Clock *clock = nullptr;

    SettingsSource &settingsSource() const { return *usage.settings; }
    UsageCounters &counters() const { return *usage.counters; }
};
