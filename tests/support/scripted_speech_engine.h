#pragma once

#include "speech/speech_engine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <mutex>
#include <optional>

// A speech engine for logic tests: loads always "succeed" unless a failure is queued, and
// every transcription returns the scripted segment texts. Thread-safe (calls come from
// worker threads).
class ScriptedSpeechEngine : public SpeechEngine {
public:
    struct Transcription {
        QString modelFile;
        DecodingOptions options;
        std::size_t sampleCount = 0;
        float peak = 0; // the loudest sample's magnitude
    };

    std::shared_ptr<SpeechPipeline> load(const QString &modelFile, std::stop_token stop) override;

    // The next loads fail with these errors, in order.
    void queueLoadFailure(std::exception_ptr error);
    void setSegments(const QStringList &segments);

    QStringList loadedFiles() const;
    int loadCount() const;
    QList<Transcription> transcriptions() const;

private:
    friend class ScriptedSpeechPipeline;
    mutable std::mutex m_mutex;
    QList<std::exception_ptr> m_loadFailures;
    QStringList m_segments;
    QStringList m_loadedFiles;
    QList<Transcription> m_transcriptions;
};
