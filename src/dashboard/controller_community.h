#pragma once

#include "community/community_access.h"

class AppController;

// What the community's clients and views read, gathered from a controller the program's assembly
// lent the community objects to: for the panes that still hold the controller.
namespace ControllerCommunity {

UsageSources usageSources(AppController &controller);
CommunityAccess access(AppController &controller);

} // namespace ControllerCommunity
