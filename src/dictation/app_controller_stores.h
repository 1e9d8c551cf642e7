#pragma once

#include <functional>
#include <memory>

class DictionaryStore;
class HistoryStore;
class MeetingDictation;
class MeetingWork;
class ProfileStore;
class SnippetStore;
class StyleStore;
class Transcriber;
class UsageCounters;

// What the controller's takes read and write, built (and loaded) by the program's assembly before
// the controller and handed to it; they outlive the controller, whose runs write to them.
struct AppControllerStores {
    ProfileStore &profileStore;
    DictionaryStore &dictionaryStore;
    SnippetStore &snippetStore;
    StyleStore &styleStore;
    HistoryStore &historyStore;
    UsageCounters &usageCounters;
    // The meeting operations on the assembly's meeting library, made by the controller over its
    // own transcriber and owned by it: they end with the controller, before the transcriber they
    // borrow.
    std::function<std::unique_ptr<MeetingWork>(Transcriber &, MeetingDictation &)> makeMeetingWork;
};
