#pragma once

#include "speech/speech_engine.h"
#include "speech/speech_model_source.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

// A speech engine for controller tests: each transcription answers with the next scripted
// reply (text or error), or the default text when none is queued. A reply can be held until
// the test opens the gate, so that a test can act while a transcription is in flight.
// Thread-safe: transcriptions run on worker threads.
class GatedSpeechEngine : public SpeechEngine {
public:
    struct Reply {
        QString text;
        std::exception_ptr error;
        bool hold = false;
    };

    std::shared_ptr<SpeechPipeline> load(const QString &modelFile, std::stop_token stop) override;

    void queue(Reply reply);
    void queueText(const QString &text, bool hold = false) { queue({text, nullptr, hold}); }
    void queueError(std::exception_ptr error, bool hold = false) { queue({QString(), std::move(error), hold}); }
    void setDefaultText(const QString &text);
    // Lets every held transcription go on.
    void open();

    int transcriptions() const;
    int held() const;
    int loads() const;

private:
    friend class GatedSpeechPipeline;
    QStringList transcribe(const std::vector<float> &samples, std::stop_token stop);

    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    QList<Reply> m_replies;
    QString m_defaultText;
    quint64 m_gate = 0;
    int m_transcriptions = 0;
    int m_held = 0;
    int m_loads = 0;
};

// Model files that are always there at once: "/models/<id>".
class InstantModelSource : public SpeechModelSource {
public:
    QCoro::Task<QString> download(QString modelId, DownloadProgress progress, CancellationToken token) override;
    void purge(const QString &) override {}
};
