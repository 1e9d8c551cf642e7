#include "speech/whisper_speech_pipeline.h"

#include "core/async/cancelled_error.h"
#include "speech/speech_engine_error.h"
#include "whisper/whisper_engine.h"

#include <atomic>

WhisperSpeechPipeline::WhisperSpeechPipeline(std::unique_ptr<WhisperEngine> engine)
    : m_engine(std::move(engine))
{
}

WhisperSpeechPipeline::~WhisperSpeechPipeline() = default;

WhisperDecodingOptions WhisperSpeechPipeline::engineOptions(const DecodingOptions &options)
{
    WhisperDecodingOptions result;
    result.task = options.task == DecodingOptions::Task::translate ? WhisperDecodingOptions::Task::translate
                                                                   : WhisperDecodingOptions::Task::transcribe;
    if (options.language)
        result.language = options.language->toStdString();
    result.temperature = options.temperature;
    result.temperatureIncrementOnFallback = options.temperatureIncrementOnFallback;
    result.temperatureFallbackCount = options.temperatureFallbackCount;
    result.sampleLength = options.sampleLength;
    result.topK = options.topK;
    result.withoutTimestamps = options.withoutTimestamps;
    result.maxInitialTimestamp = options.maxInitialTimestamp;
    result.suppressBlank = options.suppressBlank;
    result.suppressTokens.assign(options.suppressTokens.begin(), options.suppressTokens.end());
    result.compressionRatioThreshold = options.compressionRatioThreshold;
    result.logProbThreshold = options.logProbThreshold;
    result.firstTokenLogProbThreshold = options.firstTokenLogProbThreshold;
    result.noSpeechThreshold = options.noSpeechThreshold;
    return result;
}

QStringList WhisperSpeechPipeline::transcribe(const std::vector<float> &samples16kMono, const DecodingOptions &options,
                                              std::stop_token stop)
{
    std::atomic<bool> cancel{stop.stop_requested()};
    std::stop_callback onStop(stop, [&cancel] { cancel.store(true); });
    try {
        const auto transcription
            = m_engine->transcribe(samples16kMono.data(), samples16kMono.size(), engineOptions(options), &cancel);
        QStringList texts;
        for (const auto &segment : transcription.segments)
            texts.append(QString::fromStdString(segment.text));
        return texts;
    } catch (const WhisperEngineError &error) {
        if (error.kind() == WhisperEngineError::Kind::cancelled)
            throw CancelledError();
        throw SpeechEngineError(SpeechEngineError::Kind::transcription, QString::fromStdString(error.what()));
    }
}
