#pragma once

#include "dashboard/ui/dashboard_context.h"

class MeetingWork;
class MeetingStore;
struct SettingsPaneParts;

// The views of the other windows' subsystems that the dashboard hosts in the running program:
// one place that knows them all, so the dashboard itself depends on none. Each view is given
// what it works with here.
namespace DashboardHosting {
DashboardHostedViews standardViews(const DashboardSources &sources, MeetingWork &meetingOperations,
                                   MeetingStore &meetings, const SettingsPaneParts &settingsParts);
}
