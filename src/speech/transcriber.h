#pragma once

#include "core/async/cancellation_source.h"
#include "core/async/cancellation_token.h"
#include "speech/download_progress.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stop_token>
#include <vector>

class DownloadProgressReceiver;
class SharedLoad;
class SibiloEngine;
class SpeechEngine;
class SpeechModelSource;
class SpeechPipeline;

// Turns 16 kHz mono samples into text with the selected speech model, loading that model at
// most once per selection. Lives on the main thread; the engine's work runs on worker
// threads while a call is suspended. Every call captures (modelName, selectionGeneration)
// and checks it again after each suspension, so a newer selection turns older work into
// CancelledError instead of a result for the wrong model.
class Transcriber : public QObject {
    Q_OBJECT

public:
    Transcriber(QString modelId, SpeechEngine &engine, SpeechModelSource &models, QObject *parent = nullptr);
    ~Transcriber() override;

    QString modelName() const { return m_modelName; }
    qint64 selectionGeneration() const { return m_selectionGeneration; }
    qint64 controllerGeneration() const { return m_controllerGeneration; }
    bool hasLoadedPipeline() const { return m_kit != nullptr; }
    bool isLoading() const { return m_loadTask != nullptr; }
    SibiloEngine &sibilo() const { return *m_sibilo; }

    // Accepted only when `controllerGeneration` is higher than any accepted before.
    QCoro::Task<void> select(QString model, qint64 controllerGeneration);

    // Make sure the selected model is loaded. prepare reports download progress to `progress`
    // (and 1 of 1 when the model is already loaded or a joined load finished); ensureLoaded
    // reports nothing; prepareForDownloadStep reports into the onboarding's download step.
    QCoro::Task<void> prepare(DownloadProgress progress);
    QCoro::Task<void> ensureLoaded();
    QCoro::Task<void> prepareForDownloadStep(qint64 downloadGeneration, QPointer<DownloadProgressReceiver> step);

    // As above, for the model the caller believes is selected (else CancelledError).
    QCoro::Task<void> prepareSelectedModel(QString model, DownloadProgress progress);
    QCoro::Task<void> prepareSelectedModelForDownloadStep(QString model, qint64 downloadGeneration,
                                                          QPointer<DownloadProgressReceiver> step);

    // `language` is a code such as "de", or "auto" to let the engine detect it. Cancelling `token`
    // ends the wait at once with CancelledError (the engine's work runs on to its end and is
    // dropped), so a caller that gives up on an engine that stopped answering keeps nothing.
    QCoro::Task<QString> transcribe(std::vector<float> samples, QString language, CancellationToken token = {});

    // Downloads (when needed) and loads the model, without touching the selection.
    QCoro::Task<std::shared_ptr<SpeechPipeline>> downloadModel(QString name, DownloadProgress progress,
                                                               CancellationToken token = {});
    // Removes the downloaded files of exactly this model id; nothing for an empty or
    // unknown id.
    void purgeModelFolders(const QString &name);

    // Until `anyChosen` says the user has chosen a speech model (onboarding done), only a model
    // that was picked or prepared by name is fetched from the network; others load only from a
    // file already in place.
    void setDownloadGate(std::function<bool()> anyChosen) { m_downloadGate = std::move(anyChosen); }
    void allowDownload(const QString &model) { m_picked.insert(model); }

    // Joins the engine's segment texts with single spaces, drops every "[BLANK_AUDIO]" and
    // trims the ends.
    static QString joinResults(const QStringList &texts);

private:
    struct Sink {
        DownloadProgress progress;
        std::function<void()> completed;
    };

    QCoro::Task<void> ensureLoadedWith(Sink sink);
    QCoro::Task<void> runLoad(std::shared_ptr<SharedLoad> load, QString name, qint64 generation,
                              DownloadProgress progress);
    bool isCurrent(const QString &name, qint64 generation) const
    {
        return m_modelName == name && m_selectionGeneration == generation;
    }

    SpeechEngine &m_engine;
    SpeechModelSource &m_models;
    std::shared_ptr<SpeechPipeline> m_kit;
    SibiloEngine *m_sibilo;
    QString m_modelName;
    qint64 m_selectionGeneration = 0;
    qint64 m_controllerGeneration = 0;
    std::shared_ptr<SharedLoad> m_loadTask;
    std::function<bool()> m_downloadGate;
    QSet<QString> m_picked;
    QUuid m_loadToken;
    std::stop_source m_selectionStop; // stops engine work of an outdated selection early
    // Cancelled by the destructor: every call still waiting on this transcriber (a joined load,
    // a transcription on a worker) ends right then, not on an event-loop turn that may never come.
    CancellationSource m_lifetime;
};
