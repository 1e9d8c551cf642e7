#include "whisper/whisper_engine.h"

#include <algorithm>
#include <thread>

struct WhisperEngine::Impl {
    WhisperModelInfo info;
    int threads = 1;
    double loadMs = 0.0;
};

WhisperEngine::WhisperEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WhisperEngine::~WhisperEngine() = default;

int WhisperEngine::defaultThreadCount()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 8);
}

std::unique_ptr<WhisperEngine> WhisperEngine::load(const std::string& modelPath, const LoadOptions&,
                                                   const std::atomic<bool>*)
{
    throw WhisperEngineError(WhisperEngineError::Kind::internal,
                             "The speech engine cannot load \"" + modelPath + "\" yet.");
}

void WhisperEngine::prewarm(const std::atomic<bool>*) {}

WhisperTranscription WhisperEngine::transcribe(const float*, std::size_t, const WhisperDecodingOptions&,
                                               const std::atomic<bool>*)
{
    return {};
}

void WhisperEngine::setThreadCount(int threads)
{
    m_impl->threads = threads > 0 ? threads : defaultThreadCount();
}

int WhisperEngine::threadCount() const
{
    return m_impl->threads;
}

const WhisperModelInfo& WhisperEngine::info() const
{
    return m_impl->info;
}

double WhisperEngine::loadMilliseconds() const
{
    return m_impl->loadMs;
}

std::string WhisperEngine::languageCode(int) const
{
    return {};
}

int WhisperEngine::endOfTextToken() const
{
    return 0;
}
