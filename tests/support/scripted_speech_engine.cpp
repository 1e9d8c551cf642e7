/*
 * Stands in for speech recognition: load() hands out pipelines that record what they are given and
 * return the engine's current segments. Pipelines write into the engine that made them, under its
 * mutex, so calls may come from several threads, but the engine must outlive its pipelines.
 */
#include "support/scripted_speech_engine.h"

#include "core/async/cancelled_error.h"

#include <algorithm>
#include <cmath>

class ScriptedSpeechPipeline : public SpeechPipeline {
public:
    ScriptedSpeechPipeline(ScriptedSpeechEngine &engine, QString file)
        : m_engine(engine)
        , m_file(std::move(file))
    {
    }

    QStringList transcribe(const std::vector<float> &samples, const DecodingOptions &options,
                           std::stop_token stop) override
    {
        // Checked before anything is recorded, so a call stopped beforehand leaves no
        // transcription entry.
        if (stop.stop_requested())
            throw CancelledError();
        // Computed before taking the lock, which then covers only the shared lists. Empty input
        // gives a peak of 0.
        float peak = 0;
        for (const float sample : samples)
            peak = std::max(peak, std::abs(sample));
        std::lock_guard guard(m_engine.m_mutex);
        m_engine.m_transcriptions.append({m_file, options, samples.size(), peak});
        return m_engine.m_segments;
    }

private:
    ScriptedSpeechEngine &m_engine;
    QString m_file;
};

std::shared_ptr<SpeechPipeline> ScriptedSpeechEngine::load(const QString &modelFile, std::stop_token stop)
{
    std::lock_guard guard(m_mutex);
    // Recorded first, so loadCount() includes failed and cancelled loads. A queued failure also
    // takes precedence over a stop request.
    m_loadedFiles.append(modelFile);
    if (!m_loadFailures.isEmpty())
        std::rethrow_exception(m_loadFailures.takeFirst());
    if (stop.stop_requested())
        throw CancelledError();
    return std::make_shared<ScriptedSpeechPipeline>(*this, modelFile);
}

void ScriptedSpeechEngine::queueLoadFailure(std::exception_ptr error)
{
    std::lock_guard guard(m_mutex);
    m_loadFailures.append(std::move(error));
}

void ScriptedSpeechEngine::setSegments(const QStringList &segments)
{
    std::lock_guard guard(m_mutex);
    m_segments = segments;
}

QStringList ScriptedSpeechEngine::loadedFiles() const
{
    std::lock_guard guard(m_mutex);
    return m_loadedFiles;
}

int ScriptedSpeechEngine::loadCount() const
{
    std::lock_guard guard(m_mutex);
    return int(m_loadedFiles.size());
}

QList<ScriptedSpeechEngine::Transcription> ScriptedSpeechEngine::transcriptions() const
{
    // Returns a copy made under the lock, so the caller can read it while workers go on adding.
    std::lock_guard guard(m_mutex);
    return m_transcriptions;
}
