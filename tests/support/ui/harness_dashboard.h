#pragma once

#include "dashboard/settings/controller_settings_parts.h"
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
    AppController &controller = h.controller();
    AppAssembly &assembly = h.assembly();
    // The Settings pane's adapters live as long as the controller, as the program's do.
    auto *settingsParts = new ControllerSettingsParts(
        controller, assembly.leaderboardAccess(), assembly.usageCounters(), assembly.analyticsIdentity(), &controller);
    return DashboardHosting::standardViews(sources(h), controller.meetingOperations(), assembly.meetingStore(),
                                           settingsParts->parts());
}

} // namespace HarnessDashboard
