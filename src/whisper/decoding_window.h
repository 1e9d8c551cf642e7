#pragma once

#include "whisper/decoding_logits.h"

#include <atomic>
#include <random>
#include <vector>

class WhisperDecodingBackend;
class WhisperTokenizer;
struct WhisperDecodingOptions;

// What one window is decoded with.
struct WhisperWindowRequest {
    std::vector<int> context; // earlier windows' tokens to condition on (already limited), may be empty
    int languageToken = -1; // multilingual models only
    int framesRemaining = 0; // mel frames from the window start to the end of the audio
};

// The attempt kept for a window.
struct WhisperWindowResult {
    std::vector<int> tokens; // generated tokens, end of text excluded
    std::vector<int> likelyTimestamps; // per token, the most likely timestamp (timestamps mode)
    float temperature = 0.0f;
    float avgLogProb = 0.0f;
    float firstTokenLogProb = 0.0f;
    float compressionRatio = 0.0f;
    float noSpeechProb = 0.0f;
    bool failed = false; // broke a rule of the mode (see decodeOnce)
    bool reachedLimit = false; // stopped at the sample length, not at end of text
    bool silent = false; // judged no speech: its text is to be dropped
    int attempts = 0;
    int steps = 0; // decoder calls of every attempt
};

// Decodes one encoded window: a first attempt at the starting temperature and, while the
// result looks unreliable, further attempts one temperature step higher.
class WhisperWindowDecoder {
public:
    WhisperWindowDecoder(WhisperDecodingBackend &backend, const WhisperTokenizer &tokenizer,
                         const WhisperDecodingOptions &options, std::mt19937 &rng, const std::atomic<bool> *cancel);

    WhisperWindowResult decode(const WhisperWindowRequest &request);
    // One attempt at one temperature, without fallback and without the silence judgement.
    WhisperWindowResult decodeOnce(const WhisperWindowRequest &request, float temperature);
    // The prompt of an attempt: [prev, context...] when conditioning, sot, language and task
    // for multilingual models, no-timestamps in that mode.
    std::vector<int> prompt(const WhisperWindowRequest &request, float temperature) const;
    // The temperatures tried, in order.
    std::vector<float> temperatures() const;
    // Whether a result is silence (dropped) and whether it asks for another attempt.
    bool isSilent(const WhisperWindowResult &result) const;
    bool needsFallback(const WhisperWindowResult &result) const;

private:
    void checkCancel() const;

    WhisperDecodingBackend &m_backend;
    const WhisperTokenizer &m_tokenizer;
    const WhisperDecodingOptions &m_options;
    std::mt19937 &m_rng;
    const std::atomic<bool> *m_cancel;
    WhisperLogitProcessor m_processor;

    // The prompt of the last attempt in this window, kept in the decoder's cache: a fallback
    // with the same prompt starts from it instead of feeding it again.
    std::vector<int> m_cachedPrompt;
    std::vector<float> m_cachedLogits;
    std::vector<float> m_rowLogits;
    float m_cachedNoSpeech = 0.0f;
};
