/*
 * Lends the controller's parts to the dashboard as one bundle of references, with the community's
 * share delegated to ControllerCommunity.
 */
#include "dashboard/controller_dashboard.h"

#include "dashboard/controller_community.h"
#include "dictation/app_controller.h"

DictationActivity &ControllerDashboard::activity(AppController &controller)
{
    return controller.activity();
}

DashboardSources ControllerDashboard::sources(AppController &controller)
{
    // The values fill DashboardSources by position, so their order has to follow the order of its
    // members.
    return {controller,
            activity(controller),
            controller.clock(),
            controller.historyStore(),
            controller.usageCounters(),
            controller.dictionaryStore(),
            controller.snippetStore(),
            controller.styleStore(),
            controller.profileStore(),
            controller.analyticsIdentity(),
            ControllerCommunity::access(controller)};
}
