#pragma once

#include "speech/speech_engine.h"

// The speech engine backed by our own Whisper inference engine (ggml model files).
class WhisperSpeechEngine : public SpeechEngine {
public:
    std::shared_ptr<SpeechPipeline> load(const QString &modelFile, std::stop_token stop) override;
};
