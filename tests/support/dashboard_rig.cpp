/*
 * Adds the style store to the community rig, whose constructor has already set up the temporary
 * data folder.
 */
#include "support/dashboard_rig.h"

#include "settings/data_folder.h"

DashboardRig::DashboardRig(Settings initial)
    : CommunityRig(std::move(initial))
    , styles(DataFolder::storageDirectory())
{
}

DashboardSources DashboardRig::sources()
{
    return {settings, dictation, clock, history, counters, dictionary, snippets, styles, profile, identity, access()};
}
