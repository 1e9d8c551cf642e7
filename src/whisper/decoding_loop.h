#pragma once

#include "whisper/decoding_options.h"
#include "whisper/decoding_result.h"
#include "whisper/tokenizer_utf8.h"

#include <atomic>
#include <cstddef>
#include <random>
#include <vector>

class WhisperDecodingBackend;
class WhisperTokenizer;
struct WhisperWindowResult;

// Walks the audio in 30 s windows: picks the language, decodes each window with fallback,
// turns its tokens into timed segments and moves the seek point on.
class WhisperDecodingLoop {
public:
    static constexpr int kWindowFrames = 3000; // 30 s of 10 ms mel frames
    static constexpr int kMinimumFrames = 10; // less than 100 ms left is not decoded

    WhisperDecodingLoop(WhisperDecodingBackend &backend, const WhisperTokenizer &tokenizer,
                        const WhisperDecodingOptions &options, const std::atomic<bool> *cancel);

    // Mel frames that hold audio for sampleCount 16 kHz samples.
    static int contentFrames(std::size_t sampleCount);

    // Decodes audio of sampleCount samples whose mel the backend already has. Fills segments
    // and language; timings are left to the caller.
    WhisperTranscription run(std::size_t sampleCount);

    // Encodes the first window and returns the language token whose raw logit after the
    // start-of-transcript token is highest (the softmax over language tokens only).
    int detectLanguage(std::vector<double> *probabilities = nullptr);

    int windows() const { return m_windows; }
    int fallbacks() const { return m_fallbacks; }
    int steps() const { return m_steps; }

private:
    void encode(int seek);
    int languageTokenFor();
    // Appends the window's segments; returns the frames to move the seek point by.
    int addSegments(const WhisperWindowResult &result, int seek, int windowFrames, int totalFrames,
                    WhisperTranscription &out);
    void addSegment(WhisperTranscription &out, const WhisperWindowResult &result, std::vector<int> tokens,
                    int startFrame, int endFrame, int totalFrames);

    WhisperDecodingBackend &m_backend;
    const WhisperTokenizer &m_tokenizer;
    WhisperDecodingOptions m_options; // as given, but with timestamps on for long audio when asked
    const std::atomic<bool> *m_cancel;
    std::mt19937 m_rng;
    WhisperUtf8Assembler m_text;
    int m_encodedSeek = -1;
    int m_windows = 0;
    int m_fallbacks = 0;
    int m_steps = 0;
};
