#pragma once

#include <string>
#include <vector>

// The samples of a WAV file as 16 kHz mono floats: 16-bit PCM or 32-bit float, any channel
// count (averaged to mono). Anything else, or another sample rate, is refused with a message.
struct WavFile {
    std::vector<float> samples;
    int sampleRate = 0;
    int channels = 0;
};

// Throws std::runtime_error with a message naming the file and the reason.
WavFile readWavFile(const std::string &path);
