/*
 * Gathers the addresses of one controller's stores, clients and clock into the bundles the
 * community code takes, access() building on usageSources(); the bundles hold plain pointers, so
 * what they point to must outlive them.
 */
#include "dashboard/controller_community.h"

#include "dictation/app_controller.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/usage_counters.h"

#include <QPointer>

UsageSources ControllerCommunity::usageSources(AppController &controller)
{
    UsageSources sources;
    sources.settings = &controller;
    sources.identity = &controller.analyticsIdentity();
    sources.history = &controller.historyStore();
    sources.snippets = &controller.snippetStore();
    sources.dictionary = &controller.dictionaryStore();
    sources.profile = &controller.profileStore();
    sources.counters = &controller.usageCounters();
    // The guarded pointer makes this answer false once the controller is destroyed, where a plain
    // captured pointer would dangle.
    sources.cleanupIsOn = [owner = QPointer<AppController>(&controller)] { return owner && owner->cleanupIsOn(); };
    return sources;
}

CommunityAccess ControllerCommunity::access(AppController &controller)
{
    return {usageSources(controller), &controller.analyticsClient(), &controller.referralClient(), &controller.clock()};
}
