#include "dashboard/ui/dashboard_hosting.h"

namespace DashboardHosting {

DashboardHostedViews standardViews()
{
    DashboardHostedViews views;
    return views;
}

} // namespace DashboardHosting
