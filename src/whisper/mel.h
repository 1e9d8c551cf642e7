#pragma once

#include <cstddef>
#include <vector>

namespace whisper {

class ThreadPool;

// The filter bank stored in the model file: nMel rows of nFft (201) weights.
struct MelFilters {
    int nMel = 0;
    int nFft = 0;
    std::vector<float> data;
};

// Log-mel spectrogram of a whole input, normalised over all frames (padding included).
struct Mel {
    int nMel = 0;
    int nLen = 0; // frames, including the 30 s of padding: (samples + 480000) / 160
    int nLenOrg = 0; // frames that belong to the real audio: 1 + (samples + 200 - 400) / 160
    std::vector<float> data; // band-major: data[band * nLen + frame]

    float at(int band, int frame) const { return data[static_cast<size_t>(band) * nLen + frame]; }
};

inline constexpr int kSampleRate = 16000;
inline constexpr int kFftSize = 400;
inline constexpr int kHopLength = 160;
inline constexpr int kChunkSamples = 480000; // 30 s
inline constexpr int kChunkFrames = 3000;

// 16 kHz mono samples in [-1, 1] to the normalised log-mel spectrogram.
Mel computeMel(const float *samples, size_t count, const MelFilters &filters, ThreadPool &pool);

} // namespace whisper
