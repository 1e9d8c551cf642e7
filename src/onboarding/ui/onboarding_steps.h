#pragma once

// The five steps of the first-run window, one file a step.
#include "onboarding/ui/first_words_page.h" // 4: the first words, and the way out
#include "onboarding/ui/introduction_page.h" // 0: where Vantelo lives
#include "onboarding/ui/permissions_page.h" // 1: the three permissions
#include "onboarding/ui/speech_engine_page.h" // 2: the speech engine and the user's name
#include "onboarding/ui/try_it_page.h" // 3: the first dictation
