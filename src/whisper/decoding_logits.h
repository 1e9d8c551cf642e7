#pragma once

#include <cstddef>
#include <random>
#include <vector>

struct WhisperDecodingOptions;
class WhisperTokenizer;

// The rules applied to the logits of every decoding step, before a token is chosen.
class WhisperLogitProcessor {
public:
    WhisperLogitProcessor(const WhisperTokenizer &tokenizer, const WhisperDecodingOptions &options);

    // Applies every suppression for the step that follows generated (this window's tokens so
    // far, prompt excluded) and fills logProbs with the log-softmax of the result. Suppressed
    // entries are -infinity in both. The temperature is left to sampling, so log-probabilities
    // measure the model's own confidence whatever the temperature of the attempt.
    void process(std::vector<float> &logits, const std::vector<int> &generated, std::vector<float> &logProbs) const;

    bool withoutTimestamps() const { return m_withoutTimestamps; }

private:
    void suppressTimestampRules(std::vector<float> &logits, const std::vector<int> &generated) const;

    const WhisperTokenizer &m_tokenizer;
    bool m_withoutTimestamps;
    bool m_suppressBlank;
    int m_maxInitialTimestamp; // index above the first timestamp, -1: no limit
    std::vector<int> m_alwaysSuppressed;
};

// log-softmax in float with the sum taken in double; -infinity stays -infinity.
void whisperLogSoftmax(const std::vector<float> &logits, std::vector<float> &out);
// Index of the largest value, the lowest index on ties; NaN never wins. -1 when all are -infinity.
int whisperArgmax(const float *values, std::size_t count);
// Draws from the softmax of the topK largest logits divided by the temperature (ties to the
// lower id); -1 when none is finite.
int whisperSampleTopK(const std::vector<float> &logits, int topK, float temperature, std::mt19937 &rng);
