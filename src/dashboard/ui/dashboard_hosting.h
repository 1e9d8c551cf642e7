#pragma once

#include "dashboard/ui/dashboard_context.h"

class AppController;
class MeetingWork;
class MeetingStore;

// The views of the other windows' subsystems that the dashboard hosts in the running program:
// one place that knows them all, so the dashboard itself depends on none. Each view is given
// what it works with here; the Settings pane's parts are still taken from the dictation controller.
namespace DashboardHosting {
DashboardHostedViews standardViews(const DashboardSources &sources, MeetingWork &meetingOperations,
                                   MeetingStore &meetings, AppController &settingsController);
}
