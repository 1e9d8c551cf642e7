#pragma once

#include "dashboard/ui/dashboard_hosting.h"
#include "dictation/app_controller.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"

// The dashboard over a harness's controller, wired as the program wires it: for tests whose
// dashboard shows what real dictations do, or that host the Settings pane.
namespace HarnessDashboard {

inline DashboardSources sources(ControllerHarness &h)
{
    return h.assembly().dashboardSources();
}

inline DashboardHostedViews standardViews(ControllerHarness &h)
{
    AppAssembly &assembly = h.assembly();
    return DashboardHosting::standardViews(sources(h), h.controller().meetingOperations(), assembly.meetingStore(),
                                           assembly.settingsPaneParts());
}

} // namespace HarnessDashboard
