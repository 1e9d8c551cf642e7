/*
 * Picks one state by testing the conditions in order, so an error hides even a recording in
 * progress.
 */
#include "dictation/dictation_activity.h"

StatusIconState DictationActivity::statusIconState() const
{
    if (lastError())
        return StatusIconState::error;
    if (pausedUntil())
        return StatusIconState::paused;
    if (isRecording())
        return StatusIconState::listening;
    if (isWorking())
        return StatusIconState::working;
    return StatusIconState::idle;
}
