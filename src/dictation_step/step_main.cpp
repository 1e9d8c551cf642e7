#include "dictation_step/dictation_step_client.h"

// Run by a compositor's key binding on each press and release of the push-to-talk key.
int main(int argc, char *argv[])
{
    return runDictationStep(argc, argv, 1, "vantelo-dictation-step");
}
