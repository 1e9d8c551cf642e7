#pragma once

#include "dashboard/dashboard_sources.h"

class AppController;

// What the dashboard works with, gathered from the program's dictation controller: its settings,
// its stores, and what it is doing (told through a companion that lives as long as it).
namespace ControllerDashboard {

DictationActivity &activity(AppController &controller);
DashboardSources sources(AppController &controller);

} // namespace ControllerDashboard
