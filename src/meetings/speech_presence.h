#pragma once

#include <vector>

// Whether a chunk of 16 kHz mono meeting audio holds speech worth sending to the recognizer:
// silence, scattered clicks and steady broadband noise are rejected; anything loud, smooth or
// periodic, or long enough, is accepted.
bool containsSpeech(const std::vector<float> &samples);

// The smooth, periodic waveform of voiced speech somewhere in the chunk.
bool hasVoicedPeriodicity(const std::vector<float> &samples);
