/*
 * Builds the dictation double and the stores over one storage folder and bundles them for the
 * first-run window.
 */
#include "support/onboarding_rig.h"

#include "settings/data_folder.h"

Settings OnboardingRig::defaultSettings()
{
    Settings settings;
    settings.didOnboard = true;
    return settings;
}

// Members initialise in declaration order, so m_home already exists when storageDirectory() is
// called.
OnboardingRig::OnboardingRig(Settings settings, std::shared_ptr<SpeechModelSource> models)
    : dictation(std::move(settings), std::move(models))
    , profiles(DataFolder::storageDirectory())
    , dictionary(DataFolder::storageDirectory())
    , counters(DataFolder::storageDirectory())
{
}

OnboardingAccess OnboardingRig::access()
{
    return {dictation, dictation.modelSelection(), dictation.speechModels(), profiles, dictionary, counters};
}
