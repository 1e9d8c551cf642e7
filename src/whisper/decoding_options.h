#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How one transcription is decoded. The defaults are the values the app's transcriber uses:
// greedy first, fallback to sampling when a window looks unreliable, no timestamps.
struct WhisperDecodingOptions {
    enum class Task { transcribe, translate };

    Task task = Task::transcribe;
    // A language code such as "en" or "de"; none detects the language from the first window.
    // English-only models always transcribe English and ignore this.
    std::optional<std::string> language;

    // Temperature of the first attempt, the step added on each fallback and the number of
    // fallbacks allowed (so at most fallbackCount + 1 attempts per window, never above 1.0).
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    // Tokens sampled per window at most (the text context holds 448 positions in all).
    int sampleLength = 224;
    // Sampling above temperature 0 draws from the topK most likely tokens.
    int topK = 5;
    // Seed of the sampling generator; the same seed and audio give the same text.
    std::uint64_t seed = 0;

    // Without timestamps every window is decoded as one segment and the next window starts
    // 30 s later; with timestamps a window is split into timed segments and the next window
    // starts at the last complete segment.
    bool withoutTimestamps = true;
    // Audio longer than one window is decoded with timestamps even when withoutTimestamps is
    // set, so that windows follow segment boundaries instead of cutting words every 30 s.
    bool timestampsForLongAudio = true;
    // Seconds; the first timestamp of a window may not lie beyond this. None: no limit.
    std::optional<float> maxInitialTimestamp;
    // Forbid an empty start (end of text or a bare space as the first token).
    bool suppressBlank = false;
    // Token ids never generated.
    std::vector<int> suppressTokens;
    // Earlier windows' text conditions the next window's decoding.
    bool conditionOnPreviousText = true;

    // A window is decoded again one temperature step higher when its text compresses better
    // than this (a repetition loop), when its average or first-token log-probability is below
    // these, unless the window is judged silent. None disables a check.
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    // A window whose no-speech probability is above this and whose average log-probability is
    // below logProbThreshold is silence: its text is dropped.
    std::optional<float> noSpeechThreshold = 0.6f;
};
