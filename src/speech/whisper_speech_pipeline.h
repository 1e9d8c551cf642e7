#pragma once

#include "speech/speech_pipeline.h"

#include <memory>

class WhisperEngine;

// One loaded Whisper model. The engine serialises concurrent calls itself.
class WhisperSpeechPipeline : public SpeechPipeline {
public:
    explicit WhisperSpeechPipeline(std::unique_ptr<WhisperEngine> engine);
    ~WhisperSpeechPipeline() override;

    QStringList transcribe(const std::vector<float> &samples16kMono, const DecodingOptions &options,
                           std::stop_token stop) override;

private:
    std::unique_ptr<WhisperEngine> m_engine;
};
