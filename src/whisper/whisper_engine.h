#pragma once

#include "whisper/decoding_options.h"
#include "whisper/decoding_result.h"
#include "whisper/whisper_engine_error.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

// What a loaded model is.
struct WhisperModelInfo {
    std::string type; // "tiny", "base", "small", "medium", "large" (from the layer count)
    bool multilingual = false;
    int vocabularySize = 0;
    int languageCount = 0;
    int melBands = 0;
    int audioLayers = 0;
    int textLayers = 0;
    int stateWidth = 0;
};

// The speech-recognition engine: one loaded ggml Whisper model file.
//
// All functions throw WhisperEngineError on failure and never crash on bad files or input.
// One engine runs one call at a time (calls from several threads are serialised); load and
// transcribe on a worker thread, never on a UI thread. A cancel flag, when given, is checked
// between layers and between tokens; once it reads true the call throws a WhisperEngineError
// of kind cancelled.
class WhisperEngine {
public:
    struct LoadOptions {
        int threads = 0; // 0: defaultThreadCount()
        bool prewarm = true; // run one small transcription after loading
    };

    // Loads the model file; with prewarm on, the engine is ready for a fast first take.
    static std::unique_ptr<WhisperEngine> load(const std::string &modelPath, const LoadOptions &options,
                                               const std::atomic<bool> *cancel = nullptr);
    static std::unique_ptr<WhisperEngine> load(const std::string &modelPath) { return load(modelPath, LoadOptions{}); }

    ~WhisperEngine();
    WhisperEngine(const WhisperEngine &) = delete;
    WhisperEngine &operator=(const WhisperEngine &) = delete;

    // One fewer than the cores, at least 1, at most 8.
    static int defaultThreadCount();

    // Runs one short silent window through the whole pipeline so that buffers, caches and
    // worker threads exist before the first real transcription.
    void prewarm(const std::atomic<bool> *cancel = nullptr);

    // Transcribes 16 kHz mono samples (nominally in [-1, 1]). Audio shorter than 100 ms gives
    // no segments. Non-finite samples are taken as silence.
    WhisperTranscription transcribe(const float *samples, std::size_t count, const WhisperDecodingOptions &options,
                                    const std::atomic<bool> *cancel = nullptr);

    // Takes effect from the next call (waits for a running one to finish).
    void setThreadCount(int threads); // 0: defaultThreadCount()
    int threadCount() const;

    const WhisperModelInfo &info() const;
    double loadMilliseconds() const;
    // Code of language token i, or empty outside the model's languages.
    std::string languageCode(int index) const;
    // Id of the end-of-text token: ids below it are text.
    int endOfTextToken() const;

    struct Impl;

private:
    explicit WhisperEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
