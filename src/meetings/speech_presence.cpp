/*
 * Decides whether a chunk of samples is worth recognizing. containsSpeech() cuts it into
 * 320-sample frames (20 ms at 16 kHz) and takes their RMS levels; near silence is refused at once,
 * while loudness, periodicity or length is enough to accept. Only a chunk that none of these
 * settles is compared with its own noise floor, where steady noise and isolated active frames are
 * refused.
 */
#include "meetings/speech_presence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr std::size_t kFrame = 320;
constexpr double kQuietPeak = 0.0005;
constexpr double kLoudPeak = 0.04;
constexpr std::size_t kShortChunk = 3200;
constexpr double kActiveLevel = 0.0007;
constexpr std::size_t kManyFrames = 499;
constexpr double kFloorFactor = 1.45;
constexpr std::size_t kSteadyNoiseMinimum = 10;
constexpr double kMedianFactor = 1.8;
constexpr std::size_t kWindow = 1600;
constexpr std::size_t kHop = 800;
constexpr double kLeastVariance = 1e-8;
constexpr double kLagOneShare = 0.2;
constexpr double kCorrelation = 0.45;

std::vector<double> frameLevels(const std::vector<float> &samples)
{
    std::vector<double> levels;
    levels.reserve(samples.size() / kFrame + 1);
    for (std::size_t start = 0; start < samples.size(); start += kFrame) {
        const std::size_t end = std::min(samples.size(), start + kFrame);
        double sum = 0;
        for (std::size_t i = start; i < end; ++i) {
            const double s = samples[i];
            // A NaN or infinite sample adds nothing but still counts in the frame's length, so it
            // cannot spoil the level.
            if (std::isfinite(s))
                sum += s * s;
        }
        levels.push_back(std::sqrt(sum / double(end - start)));
    }
    return levels;
}

} // namespace

bool hasVoicedPeriodicity(const std::vector<float> &samples)
{
    const std::size_t count = samples.size();
    if (count < kWindow)
        return false;
    std::vector<double> d(kWindow);
    for (std::size_t s = 0; s + kWindow <= count; s += kHop) {
        double mean = 0;
        for (std::size_t k = 0; k < kWindow; ++k)
            mean += double(samples[s + k]);
        mean /= double(kWindow);
        double energy = 0;
        for (std::size_t k = 0; k < kWindow; ++k) {
            d[k] = double(samples[s + k]) - mean;
            energy += d[k] * d[k];
        }
        // Written as a negation so that a NaN energy also skips the window.
        if (!(energy / double(kWindow) > kLeastVariance))
            continue;
        double lagOne = 0;
        for (std::size_t k = 0; k + 1 < kWindow; ++k)
            lagOne += d[k] * d[k + 1];
        // White noise has almost no correlation between neighbouring samples, while a smooth wave
        // comes near the full energy.
        if (lagOne > kLagOneShare * energy)
            return true;
        // At 16 kHz, lags of 60 to 160 samples are pitches from about 267 down to 100 Hz.
        for (std::size_t lag = 60; lag <= 160; lag += 5) {
            double ab = 0;
            double aa = 0;
            double bb = 0;
            for (std::size_t m = 0; m + lag < kWindow; ++m) {
                const double a = d[m];
                const double b = d[m + lag];
                ab += a * b;
                aa += a * a;
                bb += b * b;
            }
            if (aa > 0 && bb > 0 && ab > kCorrelation * std::sqrt(aa * bb))
                return true;
        }
    }
    return false;
}

bool containsSpeech(const std::vector<float> &samples)
{
    if (samples.empty())
        return false;
    const std::vector<double> levels = frameLevels(samples);
    const double peak = *std::max_element(levels.begin(), levels.end());
    if (peak < kQuietPeak)
        return false;
    if (samples.size() <= kShortChunk) {
        const auto active = std::count_if(levels.begin(), levels.end(), [](double l) { return l >= kActiveLevel; });
        if (active > 1)
            return true;
    }
    if (peak >= kLoudPeak)
        return true;
    if (hasVoicedPeriodicity(samples))
        return true;
    if (levels.size() > kManyFrames)
        return true;

    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // About a fifth of the frames lie at or below the reference level: 0.002 there gives a floor
    // of 0.0029.
    const double floor = std::max(sorted[sorted.size() / 5] * kFloorFactor, kActiveLevel);

    std::vector<double> active;
    for (double level : levels) {
        if (level >= floor)
            active.push_back(level);
    }
    std::sort(active.begin(), active.end());
    const std::size_t c = active.size();
    // Levels close together mean steady noise: with 20 active frames, the third lowest times 1.45
    // must exceed the nineteenth.
    if (c >= kSteadyNoiseMinimum && active[c / 2] * kMedianFactor > peak
        && active[c / 10] * kFloorFactor > active[(9 * c) / 10])
        return false;

    // Two active frames in a row suffice, or three anywhere; one or two isolated ones are taken
    // for clicks.
    int activeCount = 0;
    bool previousActive = false;
    for (double level : levels) {
        const bool isActive = level >= floor;
        if (isActive) {
            if (previousActive)
                return true;
            if (++activeCount >= 3)
                return true;
        }
        previousActive = isActive;
    }
    return false;
}
