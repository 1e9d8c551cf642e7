#pragma once

#include "onboarding/onboarding_access.h"
#include "settings/dictionary_store.h"
#include "settings/profile_store.h"
#include "settings/usage_counters.h"
#include "support/fake_dictation_session.h"
#include "support/temporary_home.h"

#include <memory>

// What the first-run window works with, without a dictation controller: the dictation double
// with the real speech-model operations, and the real stores in a temporary data folder of
// their own.
class OnboardingRig {
public:
    // `models`: where model files come from (none: they come at once).
    explicit OnboardingRig(Settings settings = defaultSettings(), std::shared_ptr<SpeechModelSource> models = {});

    // A user who has been through the first run before, as when Setup is opened again; tests of
    // a first start turn `didOnboard` off.
    static Settings defaultSettings();

    OnboardingAccess access();
    QString dataFolder() const { return m_home.dataFolder(); }
    FakeDictationSession *operator->() { return &dictation; }

private:
    TemporaryHome m_home; // before the stores, which open their files in it

public:
    FakeDictationSession dictation;
    ProfileStore profiles;
    DictionaryStore dictionary;
    UsageCounters counters;
};
