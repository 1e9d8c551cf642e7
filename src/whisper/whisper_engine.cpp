/*
 * Loads a speech model with its tokenizer and thread pool, then turns samples into text by
 * computing a mel spectrogram and running a decoding loop over a model backend. Loading fills an
 * Impl completely before an engine is made around it, and may then prewarm. Prewarming and
 * transcribing both lock the Impl's mutex and call its run method, which takes no lock itself.
 * Changing the thread count takes the same mutex because it replaces the pool that a run uses.
 */
#include "whisper/whisper_engine.h"

#include "whisper/decoding_loop.h"
#include "whisper/decoding_model_backend.h"
#include "whisper/model.h"
#include "whisper/tokenizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never jumps back, so a change of system time cannot distort a measurement.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A null flag means the call cannot be cancelled. Relaxed order is enough because only the flag's
// own value is read, not data published with it.
void checkCancel(const std::atomic<bool> *cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw WhisperEngineError(WhisperEngineError::Kind::cancelled, "The transcription was cancelled.");
}

// Judges by the encoder's layer count alone, so 6 gives "base". An unlisted count only changes the
// label and does not make loading fail.
std::string modelType(int audioLayers)
{
    switch (audioLayers) {
    case 4:
        return "tiny";
    case 6:
        return "base";
    case 12:
        return "small";
    case 24:
        return "medium";
    case 32:
        return "large";
    default:
        return "unknown";
    }
}

// Runs work and turns anything it throws into a WhisperEngineError, so callers see one error type.
template <typename Work>
auto guarded(Work &&work) -> decltype(work())
{
    // The order of the handlers matters: WhisperEngineError is itself a std::exception, so it must
    // be caught first to keep its kind, and bad_alloc must come before the general case to get its
    // own message.
    try {
        return work();
    } catch (const WhisperEngineError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw WhisperEngineError(WhisperEngineError::Kind::internal, "The speech engine ran out of memory.");
    } catch (const std::exception &error) {
        throw WhisperEngineError(WhisperEngineError::Kind::internal,
                                 std::string("The speech engine failed: ") + error.what());
    }
}

} // namespace

struct WhisperEngine::Impl {
    std::unique_ptr<whisper::WhisperModel> model;
    std::unique_ptr<WhisperTokenizer> tokenizer;
    std::unique_ptr<whisper::ThreadPool> pool;
    WhisperModelInfo info;
    double loadMs = 0.0;
    std::atomic<int> threads{1}; // readable while a transcription holds the mutex
    mutable std::mutex mutex;

    // The caller must hold mutex, since the model and the pool are used throughout.
    WhisperTranscription run(const float *samples, std::size_t count, const WhisperDecodingOptions &options,
                             const std::atomic<bool> *cancel);
};

WhisperEngine::WhisperEngine(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

WhisperEngine::~WhisperEngine() = default;

int WhisperEngine::defaultThreadCount()
{
    return whisper::ThreadPool::defaultThreadCount();
}

// Everything built here is owned by unique_ptr, so a throw at any step releases what was loaded so
// far. The cancel flag is read at the start and again by prewarming, but is not passed to the
// model loader.
std::unique_ptr<WhisperEngine> WhisperEngine::load(const std::string &modelPath, const LoadOptions &options,
                                                   const std::atomic<bool> *cancel)
{
    checkCancel(cancel);
    const auto start = Clock::now();
    auto impl = std::make_unique<Impl>();
    guarded([&] {
        std::string error;
        impl->model = whisper::WhisperModel::load(modelPath, &error);
        // The loader reports failure with a null pointer and a message, which becomes an error of
        // kind modelFile here.
        if (!impl->model)
            throw WhisperEngineError(WhisperEngineError::Kind::modelFile,
                                     "The speech model \"" + modelPath + "\" cannot be loaded: " + error);
        const whisper::Hparams &hp = impl->model->hparams();
        // Caught here rather than left to guarded, which would report a bad vocabulary as internal
        // instead of modelFile.
        try {
            impl->tokenizer = std::make_unique<WhisperTokenizer>(hp.nVocab, impl->model->vocabulary());
        } catch (const std::invalid_argument &invalid) {
            throw WhisperEngineError(WhisperEngineError::Kind::modelFile,
                                     "The speech model \"" + modelPath + "\" cannot be loaded: " + invalid.what());
        }
        impl->pool
            = std::make_unique<whisper::ThreadPool>(options.threads > 0 ? options.threads : defaultThreadCount());
        // Stores the count the pool reports rather than the one requested.
        impl->threads = impl->pool->threadCount();
        WhisperModelInfo &info = impl->info;
        info.type = modelType(hp.nAudioLayer);
        info.multilingual = impl->tokenizer->multilingual();
        info.vocabularySize = hp.nVocab;
        // A model that is not multilingual counts one language, so languageCode then accepts index
        // 0 only.
        info.languageCount = info.multilingual ? impl->tokenizer->languageCount() : 1;
        info.melBands = hp.nMels;
        info.audioLayers = hp.nAudioLayer;
        info.textLayers = hp.nTextLayer;
        info.stateWidth = hp.nAudioState;
    });
    // Taken before prewarming, so the reported load time leaves that out.
    impl->loadMs = millisecondsSince(start);
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<WhisperEngine> engine(new WhisperEngine(std::move(impl)));
    // If prewarming throws, for instance on cancellation, the engine is destroyed and the caller
    // gets none.
    if (options.prewarm)
        engine->prewarm(cancel);
    return engine;
}

void WhisperEngine::prewarm(const std::atomic<bool> *cancel)
{
    // One second of silence through mel, encoder and a short decode: the encoder's and the
    // decoder's buffers, the pool's threads and the pages of the weights are all touched.
    const std::vector<float> silence(16000, 0.0f);
    WhisperDecodingOptions options;
    // A fixed language, a sample length of 2 and no temperature fallback keep this run small; its
    // result is discarded.
    options.language = "en";
    options.sampleLength = 2;
    options.temperatureFallbackCount = 0;
    std::lock_guard lock(m_impl->mutex);
    m_impl->run(silence.data(), silence.size(), options, cancel);
}

WhisperTranscription WhisperEngine::transcribe(const float *samples, std::size_t count,
                                               const WhisperDecodingOptions &options, const std::atomic<bool> *cancel)
{
    // A null pointer with a count of 0 is let through as empty audio. Both checks come before the
    // lock, so a bad call fails at once instead of waiting for a running transcription.
    if (!samples && count > 0)
        throw WhisperEngineError(WhisperEngineError::Kind::audio, "The audio to transcribe is missing.");
    if (options.sampleLength < 1 || options.topK < 1 || options.temperatureFallbackCount < 0)
        throw WhisperEngineError(WhisperEngineError::Kind::options, "The decoding options are out of range.");
    std::lock_guard lock(m_impl->mutex);
    return m_impl->run(samples, count, options, cancel);
}

WhisperTranscription WhisperEngine::Impl::run(const float *samples, std::size_t count,
                                              const WhisperDecodingOptions &options, const std::atomic<bool> *cancel)
{
    checkCancel(cancel);
    return guarded([&] {
        // Samples that are not numbers would poison every frame they touch; they count as silence.
        std::vector<float> cleaned;
        // The samples are copied only when a bad one is found, so ordinary audio costs just the
        // scan and the caller's buffer is never changed. The vector is declared outside this block
        // because samples points into it for the rest of the run.
        if (std::any_of(samples, samples + count, [](float s) { return !std::isfinite(s); })) {
            cleaned.assign(samples, samples + count);
            for (float &s : cleaned) {
                if (!std::isfinite(s))
                    s = 0.0f;
            }
            samples = cleaned.data();
        }

        WhisperTimings timings;
        // This path skips the mel computation and returns before the timings are filled in.
        if (WhisperDecodingLoop::contentFrames(count) < WhisperDecodingLoop::kMinimumFrames) {
            // Too short to hold a word; the loop only validates the language.
            whisper::Mel none;
            WhisperModelBackend backend(*model, *pool, none, cancel);
            WhisperDecodingLoop loop(backend, *tokenizer, options, cancel);
            return loop.run(count);
        }

        auto start = Clock::now();
        const whisper::Mel mel = whisper::computeMel(samples, count, model->melFilters(), *pool);
        timings.melMs = millisecondsSince(start);
        checkCancel(cancel);

        // The backend works on mel and the loop works on the backend, so they are declared in that
        // order and destroyed in reverse.
        WhisperModelBackend backend(*model, *pool, mel, cancel);
        WhisperDecodingLoop loop(backend, *tokenizer, options, cancel);
        WhisperTranscription result = loop.run(count);
        // Read only after the loop has run, since its work is what these figures describe.
        timings.encodeMs = backend.encodeMs();
        timings.decodeMs = backend.decodeMs();
        timings.decodeTokens = backend.decodeCalls();
        timings.windows = loop.windows();
        timings.fallbacks = loop.fallbacks();
        result.timings = timings;
        return result;
    });
}

void WhisperEngine::setThreadCount(int threads)
{
    // Zero and negative counts both select the default.
    const int wanted = threads > 0 ? threads : defaultThreadCount();
    std::lock_guard lock(m_impl->mutex);
    // The old pool is replaced only when the count differs, and holding the mutex means no run is
    // using it at that moment.
    if (wanted != m_impl->pool->threadCount())
        m_impl->pool = std::make_unique<whisper::ThreadPool>(wanted);
    m_impl->threads = m_impl->pool->threadCount();
}

int WhisperEngine::threadCount() const
{
    // Reads the atomic copy without the mutex, so a caller need not wait for a running
    // transcription.
    return m_impl->threads;
}

const WhisperModelInfo &WhisperEngine::info() const
{
    return m_impl->info;
}

double WhisperEngine::loadMilliseconds() const
{
    return m_impl->loadMs;
}

std::string WhisperEngine::languageCode(int index) const
{
    // The bound comes from the model's own language count, not from the size of the table.
    if (index < 0 || index >= m_impl->info.languageCount)
        return {};
    return std::string(WhisperTokenizer::languageTable()[static_cast<std::size_t>(index)]);
}

int WhisperEngine::endOfTextToken() const
{
    return m_impl->tokenizer->endOfText();
}
