/*
 * Runs the owned engine over the samples and returns one string per segment in the engine's order,
 * with stop requests passed on through an atomic flag and engine errors rethrown as speech errors.
 */
#include "speech/whisper_speech_pipeline.h"

#include "core/async/cancelled_error.h"
#include "speech/speech_engine_error.h"
#include "whisper/whisper_engine.h"

#include <atomic>

WhisperSpeechPipeline::WhisperSpeechPipeline(std::unique_ptr<WhisperEngine> engine)
    : m_engine(std::move(engine))
{
}

// Defined here because the header only forward-declares WhisperEngine, and unique_ptr needs the
// complete type to delete it.
WhisperSpeechPipeline::~WhisperSpeechPipeline() = default;

QStringList WhisperSpeechPipeline::transcribe(const std::vector<float> &samples16kMono, const DecodingOptions &options,
                                              std::stop_token stop)
{
    std::atomic<bool> cancel{stop.stop_requested()};
    std::stop_callback onStop(stop, [&cancel] { cancel.store(true); });
    try {
        const auto transcription = m_engine->transcribe(samples16kMono.data(), samples16kMono.size(), options, &cancel);
        QStringList texts;
        for (const auto &segment : transcription.segments)
            texts.append(QString::fromStdString(segment.text));
        return texts;
    } catch (const WhisperEngineError &error) {
        // Cancelling yields an exception, not a partial list.
        if (error.kind() == WhisperEngineError::Kind::cancelled)
            throw CancelledError();
        throw SpeechEngineError(SpeechEngineError::Kind::transcription, QString::fromStdString(error.what()));
    }
}
