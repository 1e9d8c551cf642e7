#pragma once

#include "dashboard/controller_dashboard.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dictation/app_controller.h"
#include "support/controller_harness.h"

// The dashboard over a harness's controller, wired as the program wires it: for tests whose
// dashboard shows what real dictations do, or that host the Settings pane.
namespace HarnessDashboard {

inline DashboardSources sources(ControllerHarness &h)
{
    return ControllerDashboard::sources(h.controller());
}

inline DashboardHostedViews standardViews(ControllerHarness &h)
{
    AppController &controller = h.controller();
    return DashboardHosting::standardViews(sources(h), controller.meetingOperations(), controller.meetingStore(), controller);
}

} // namespace HarnessDashboard
