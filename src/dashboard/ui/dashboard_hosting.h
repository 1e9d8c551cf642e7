#pragma once

#include "dashboard/ui/dashboard_context.h"

// The views of the other windows' subsystems that the dashboard hosts in the running program:
// one place that knows them all, so the dashboard itself depends on none.
namespace DashboardHosting {
DashboardHostedViews standardViews();
}
