#pragma once

#include "speech/speech_pipeline.h"

#include <QString>

#include <memory>
#include <stop_token>

// The speech-recognition engine as the transcriber sees it. Calls block and run on a worker
// thread.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Loads the model file and prewarms it, so that the pipeline can transcribe at once.
    // Throws SpeechEngineError when the file cannot be used; a stop request may end it early.
    virtual std::shared_ptr<SpeechPipeline> load(const QString &modelFile, std::stop_token stop) = 0;
};
