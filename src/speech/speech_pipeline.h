#pragma once

#include "speech/decoding_options.h"

#include <QStringList>

#include <stop_token>
#include <vector>

// A loaded and prewarmed model, ready to transcribe. Its calls block and run on a worker
// thread; an implementation serialises concurrent calls itself when it must.
class SpeechPipeline {
public:
    virtual ~SpeechPipeline() = default;

    // The texts of the recognised segments, in order. Throws SpeechEngineError on failure;
    // a stop request ends the work early (the result is then dropped by the caller).
    virtual QStringList transcribe(const std::vector<float> &samples16kMono, const DecodingOptions &options,
                                   std::stop_token stop)
        = 0;
};
