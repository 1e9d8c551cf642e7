/*
 * Answers transcriptions from a script shared between the test and the worker threads. Each
 * pipeline that load hands out only forwards to its engine, so they all draw on the same reply
 * queue, gate and counters, guarded by one mutex.
 */
#include "support/gated_speech_engine.h"

#include "speech/speech_pipeline.h"

#include <chrono>

class GatedSpeechPipeline : public SpeechPipeline {
public:
    explicit GatedSpeechPipeline(GatedSpeechEngine &engine)
        : m_engine(engine)
    {
    }

    QStringList transcribe(const std::vector<float> &samples, const DecodingOptions &, std::stop_token stop) override
    {
        return m_engine.transcribe(samples, stop);
    }

private:
    // A plain reference, so the engine must outlive the pipelines it loaded.
    GatedSpeechEngine &m_engine;
};

std::shared_ptr<SpeechPipeline> GatedSpeechEngine::load(const QString &, std::stop_token)
{
    std::lock_guard lock(m_mutex);
    ++m_loads;
    return std::make_shared<GatedSpeechPipeline>(*this);
}

void GatedSpeechEngine::queue(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies.append(std::move(reply));
}

void GatedSpeechEngine::setDefaultText(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_defaultText = text;
}

void GatedSpeechEngine::open()
{
    std::lock_guard lock(m_mutex);
    // The gate is a counter, not a flag: a reply held after this call waits for the next opening.
    ++m_gate;
    m_opened.notify_all();
}

int GatedSpeechEngine::transcriptions() const
{
    std::lock_guard lock(m_mutex);
    return m_transcriptions;
}

int GatedSpeechEngine::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

int GatedSpeechEngine::loads() const
{
    std::lock_guard lock(m_mutex);
    return m_loads;
}

QStringList GatedSpeechEngine::transcribe(const std::vector<float> &, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    ++m_transcriptions;
    Reply reply{m_defaultText, nullptr, false};
    if (!m_replies.isEmpty())
        reply = m_replies.takeFirst();
    if (reply.hold) {
        ++m_held;
        const quint64 gate = m_gate;
        // Waiting releases the mutex, so open and the counters stay usable meanwhile. A stop
        // request does not notify the condition, so the 10 ms timeout is what gets it noticed.
        while (m_gate == gate && !stop.stop_requested())
            m_opened.wait_for(lock, std::chrono::milliseconds(10));
        --m_held;
    }
    // A wait ended by a stop still delivers its scripted error or text.
    if (reply.error)
        std::rethrow_exception(reply.error);
    return {reply.text};
}

QCoro::Task<QString> InstantModelSource::download(QString modelId, DownloadProgress, CancellationToken token)
{
    token.throwIfCancelled();
    co_return QStringLiteral("/models/") + modelId;
}
