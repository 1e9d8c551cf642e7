#pragma once

#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "community/community_access.h"
#include "community/referral_client.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/usage_counters.h"
#include "support/fake_clock.h"
#include "support/held_settings.h"
#include "support/temporary_home.h"

// The community's clients and views without the dictation controller: a temporary data folder,
// a fake clock, the settings record held plainly, the local stores and counters, the anonymous
// identity and both web-service clients (at VANTELO_SERVICE_URL when a test sets it before
// building the rig).
class CommunityRig {
public:
    explicit CommunityRig(Settings initial = {});

    QString dataFolder() const { return home.dataFolder(); }
    UsageSources usageSources();
    CommunityAccess access();
    // Sets the sharing switch, as the Privacy card does (assigned, not saved).
    void setSharing(bool on);
    qint64 count(const char *counter) const;

    TemporaryHome home;
    FakeClock clock;
    HeldSettings settings;
    HistoryStore history;
    SnippetStore snippets;
    DictionaryStore dictionary;
    ProfileStore profile;
    UsageCounters counters;
    AnalyticsIdentityStore identity;
    AnalyticsClient analytics;
    ReferralClient referrals;
    // What dictation would answer when asked whether takes are cleaned up.
    bool cleanupOn = false;
};
