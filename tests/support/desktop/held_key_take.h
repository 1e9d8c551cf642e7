#pragma once

#include <QList>

class AppController;

// A take spoken as a user speaks it: the dictation key is held on the X server while the test
// microphone plays, and let go once the audio has come through. Failures are the running test's.
namespace HeldKeyTake {
// Holds the controller's hotkey until the take records, plays `samples`, keeps holding for at
// least `holdMs` and, where the samples sound, until the take has heard them, then lets go.
void speak(AppController &controller, const QList<float> &samples, int holdMs);
// A tone of `seconds`, the key held half a second past it.
void speakTone(AppController &controller, double seconds);

// Whether the take's level meter has seen the sound of `samples` within `timeoutMs` (at once
// where they are silence). The source hands the audio on at its own pace: a key let go before
// then ends a take that heard nothing.
bool heard(const AppController &controller, const QList<float> &samples, int timeoutMs = 5000);
} // namespace HeldKeyTake
