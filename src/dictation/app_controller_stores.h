#pragma once

#include <functional>
#include <memory>

class AnalyticsClient;
class AnalyticsIdentityStore;
class DictionaryStore;
class HistoryStore;
class MeetingDictation;
class MeetingStore;
class MeetingWork;
class ProfileStore;
class ReferralClient;
class SnippetStore;
class StyleStore;
class Transcriber;
class UsageCounters;

// The stores and clients the program's assembly builds (and loads) before the controller and
// hands to it; they outlive the controller, whose runs write to them.
struct AppControllerStores {
    MeetingStore &meetingStore;
    ProfileStore &profileStore;
    DictionaryStore &dictionaryStore;
    SnippetStore &snippetStore;
    StyleStore &styleStore;
    HistoryStore &historyStore;
    AnalyticsIdentityStore &analyticsIdentity;
    UsageCounters &usageCounters;
    AnalyticsClient &analyticsClient;
    ReferralClient &referralClient;
    // The meeting operations on `meetingStore`, made by the controller over its own transcriber
    // and owned by it: they end with the controller, before the transcriber they borrow.
    std::function<std::unique_ptr<MeetingWork>(Transcriber &, MeetingDictation &)> makeMeetingWork;
};
