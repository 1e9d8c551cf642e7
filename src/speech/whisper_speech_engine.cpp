/*
 * Loads a Whisper model file into a pipeline, bridging the caller's stop token to the engine's
 * atomic cancel flag and the engine's errors to CancelledError or SpeechEngineError.
 */
#include "speech/whisper_speech_engine.h"

#include "core/async/cancelled_error.h"
#include "speech/speech_engine_error.h"
#include "speech/whisper_speech_pipeline.h"
#include "whisper/whisper_engine.h"

#include <QFile>

#include <atomic>

std::shared_ptr<SpeechPipeline> WhisperSpeechEngine::load(const QString &modelFile, std::stop_token stop)
{
    std::atomic<bool> cancel{stop.stop_requested()};
    // Fires at once if stop is already requested. Declared after the flag, it is destroyed before
    // it, so the callback can't write to a dead flag.
    std::stop_callback onStop(stop, [&cancel] { cancel.store(true); });
    try {
        WhisperEngine::LoadOptions options;
        options.prewarm = true;
        auto engine = WhisperEngine::load(QFile::encodeName(modelFile).toStdString(), options, &cancel);
        return std::make_shared<WhisperSpeechPipeline>(std::move(engine));
    } catch (const WhisperEngineError &error) {
        if (error.kind() == WhisperEngineError::Kind::cancelled)
            throw CancelledError();
        throw SpeechEngineError(
            SpeechEngineError::Kind::load,
            QStringLiteral("The speech model could not be loaded: %1").arg(QString::fromStdString(error.what())));
    }
}
