#pragma once

#include <QList>
#include <QString>

#include <optional>

// How one transcription decodes. The values below are the ones every transcription of this
// program uses; an engine honours what it supports and ignores the rest.
struct DecodingOptions {
    enum class Task { transcribe, translate };
    enum class ChunkingStrategy { none, voiceActivity };

    bool verbose = false;
    Task task = Task::transcribe;
    std::optional<QString> language; // none: the engine detects it
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    std::optional<bool> detectLanguage; // none: the opposite of usePrefillPrompt
    bool skipSpecialTokens = false;
    bool withoutTimestamps = true;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    QList<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<QList<int>> promptTokens;
    std::optional<QList<int>> prefixTokens;
    bool suppressBlank = false;
    QList<int> suppressTokens;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    std::optional<int> concurrentWorkerCount; // none: the engine's default
    ChunkingStrategy chunkingStrategy = ChunkingStrategy::none;

    bool effectiveDetectLanguage() const { return detectLanguage.value_or(!usePrefillPrompt); }

    // The options of a dictation or meeting transcription: "auto" passes no language,
    // any other code is passed unchanged.
    static DecodingOptions forLanguage(const QString &language)
    {
        DecodingOptions options;
        if (language != QLatin1String("auto"))
            options.language = language;
        return options;
    }

    bool operator==(const DecodingOptions &) const = default;
};
