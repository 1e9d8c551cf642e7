/*
 * Builds the stores on one temporary data folder and one fake clock, then bundles pointers to them
 * for the code under test. The bundles own nothing, so the rig must outlive them.
 */
#include "support/community_rig.h"

#include "settings/data_folder.h"

// `home` is declared first and so is in place before storageDirectory() is asked for the folder.
CommunityRig::CommunityRig(Settings initial)
    : settings(std::move(initial))
    , history(DataFolder::storageDirectory(), &clock)
    , snippets(DataFolder::storageDirectory())
    , dictionary(DataFolder::storageDirectory())
    , profile(DataFolder::storageDirectory())
    , counters(DataFolder::storageDirectory())
    , identity(DataFolder::storageDirectory())
    , analytics(clock)
{
}

UsageSources CommunityRig::usageSources()
{
    UsageSources sources;
    sources.settings = &settings;
    sources.identity = &identity;
    sources.history = &history;
    sources.snippets = &snippets;
    sources.dictionary = &dictionary;
    sources.profile = &profile;
    sources.counters = &counters;
    // Read at each call, so a test may change cleanupOn later.
    sources.cleanupIsOn = [this] { return cleanupOn; };
    return sources;
}

CommunityAccess CommunityRig::access()
{
    return {usageSources(), &analytics, &referrals, &clock};
}

void CommunityRig::setSharing(bool on)
{
    Settings changed = settings.settings();
    changed.shareAnalytics = on;
    settings.setSettings(changed);
}

// A counter that was never recorded reads as 0.
qint64 CommunityRig::count(const char *counter) const
{
    return counters.counts().value(QString::fromLatin1(counter));
}
