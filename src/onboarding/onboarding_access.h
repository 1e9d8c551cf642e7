#pragma once

class DictationSession;
class DictionaryStore;
class ProfileStore;
class SpeechModelSelection;
class SpeechModelSource;
class UsageCounters;

// What the first-run window works with: the dictation it drives, the speech-model operations of
// its download step, the stores its Know Me step fills and the usage counters. Lent by the
// program; all of it lives as long as the program.
struct OnboardingAccess {
    DictationSession &dictation;
    SpeechModelSelection &modelSelection;
    SpeechModelSource &speechModels;
    ProfileStore &profiles;
    DictionaryStore &dictionary;
    UsageCounters &counters;
};
