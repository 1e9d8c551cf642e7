#pragma once

#include <string>
#include <vector>

// One stretch of decoded text. Text is valid UTF-8 and never ends inside a character.
struct WhisperSegment {
    std::string text;
    double start = 0.0; // seconds from the start of the audio
    double end = 0.0;
    std::vector<int> tokens; // generated text and timestamp tokens, no other specials
    float temperature = 0.0f; // of the attempt that was kept
    float avgLogProb = 0.0f;
    float compressionRatio = 0.0f;
    float noSpeechProb = 0.0f;
};

struct WhisperTimings {
    double melMs = 0.0;
    double encodeMs = 0.0;
    double decodeMs = 0.0;
    int decodeTokens = 0; // decoder steps run, prompts included
    int windows = 0;
    int fallbacks = 0;
};

struct WhisperTranscription {
    std::vector<WhisperSegment> segments;
    std::string language; // the code used ("en" for English-only models)
    WhisperTimings timings;

    // The segments' texts joined as they are (each usually begins with a space).
    std::string text() const;
    // Generated text tokens of every segment, timestamps excluded.
    std::vector<int> textTokens(int endOfText) const;
};
