#pragma once

#include "dashboard/dashboard_sources.h"
#include "settings/style_store.h"
#include "support/community_rig.h"
#include "support/fake_dictation_activity.h"

// The dashboard's panes without the dictation controller: the community rig's temporary data
// folder, stores, settings and clients, the style map, and dictation's activity as the test sets
// it (listening, idle, nothing pending).
class DashboardRig : public CommunityRig {
public:
    explicit DashboardRig(Settings initial = {});

    DashboardSources sources();

    StyleStore styles;
    FakeDictationActivity dictation;
};
