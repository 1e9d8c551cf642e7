#include "speech/transcriber.h"

#include "core/async/is_cancellation.h"
#include "core/async/run_on_worker.h"
#include "speech/decoding_options.h"
#include "speech/download_progress_receiver.h"
#include "speech/shared_load.h"
#include "speech/sibilo_engine.h"
#include "speech/sibilo_error.h"
#include "speech/speech_engine.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_source.h"

#include "core/logging.h"

VNT_LOGGING_CATEGORY(lcTranscriber, "transcriber")

namespace {

const QString sibiloId = QStringLiteral("sibilo");

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A transfer that failed says nothing about the files already on disk (a partial download
// is kept so the retry can resume it).
bool isNetworkFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeechEngineError &e) {
        return e.kind() == SpeechEngineError::Kind::network;
    } catch (...) {
        return false;
    }
}

} // namespace

Transcriber::Transcriber(QString modelId, SpeechEngine &engine, SpeechModelSource &models, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_models(models)
    , m_sibilo(new SibiloEngine(std::nullopt, {}, this))
    , m_modelName(std::move(modelId))
    , m_loadToken(QUuid::createUuid())
{
}

Transcriber::~Transcriber()
{
    m_selectionStop.request_stop();
    if (m_loadTask)
        m_loadTask->cancel();
    // The load's own waiters would only wake on a later turn of the event loop; a quitting
    // program has none, and their frames would stay suspended for good.
    m_lifetime.cancel();
}

QCoro::Task<void> Transcriber::select(QString model, qint64 controllerGeneration)
{
    if (m_controllerGeneration >= controllerGeneration)
        co_return;
    m_controllerGeneration = controllerGeneration;
    ++m_selectionGeneration;
    m_modelName = model;
    m_kit.reset();
    m_selectionStop.request_stop();
    m_selectionStop = std::stop_source();
    if (auto load = std::exchange(m_loadTask, nullptr))
        load->cancel();
    m_sibilo->cancel();
}

QCoro::Task<void> Transcriber::prepare(DownloadProgress progress)
{
    Sink sink;
    sink.progress = progress;
    sink.completed = [progress] {
        if (progress)
            progress(1, 1);
    };
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto loading = ensureLoadedWith(std::move(sink));
    co_await loading;
}

QCoro::Task<void> Transcriber::ensureLoaded()
{
    Sink sink;
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto loading = ensureLoadedWith(std::move(sink));
    co_await loading;
}

QCoro::Task<void> Transcriber::prepareForDownloadStep(qint64 downloadGeneration,
                                                      QPointer<DownloadProgressReceiver> step)
{
    Sink sink;
    sink.progress = [step, downloadGeneration](qint64 completed, qint64 total) {
        if (step)
            step->handleDownloadProgress(completed, total, downloadGeneration);
    };
    sink.completed = [step, downloadGeneration] {
        if (!step)
            return;
        QMetaObject::invokeMethod(
            step.data(),
            [step, downloadGeneration] {
                if (step)
                    step->applyDownloadProgress(downloadGeneration, 1, 1);
            },
            Qt::QueuedConnection);
    };
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto loading = ensureLoadedWith(std::move(sink));
    co_await loading;
}

QCoro::Task<void> Transcriber::ensureLoadedWith(Sink sink)
{
    QPointer<Transcriber> self(this);
    const CancellationToken lifetime = m_lifetime.token();
    const QString name = m_modelName;
    const qint64 generation = m_selectionGeneration;

    if (name == sibiloId)
        throw SibiloError(SibiloError::Case::notDownloaded);

    if (m_kit) {
        if (sink.completed)
            sink.completed();
        co_return;
    }

    if (m_loadTask) {
        // Join the load another caller started; only its creator ever clears it.
        auto load = m_loadTask;
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto loaded = load->value(lifetime);
        auto pipeline = co_await loaded;
        if (!self || !isCurrent(name, generation))
            throw CancelledError();
        m_kit = std::move(pipeline);
        if (sink.completed)
            sink.completed();
        co_return;
    }

    auto load = std::make_shared<SharedLoad>();
    const QUuid token = QUuid::createUuid();
    m_loadToken = token;
    m_loadTask = load;
    runLoad(load, name, generation, sink.progress); // runs on; settles `load`

    std::exception_ptr failure;
    std::shared_ptr<SpeechPipeline> pipeline;
    try {
        auto loaded = load->value(lifetime);
        pipeline = co_await loaded;
    } catch (...) {
        failure = std::current_exception();
    }
    // Woken by the destructor: the transcriber is going, so nothing of it is touched.
    if (!self || lifetime.isCancelled())
        throw CancelledError();
    if (m_loadToken == token)
        m_loadTask.reset();
    if (failure)
        std::rethrow_exception(failure);
    if (!isCurrent(name, generation))
        throw CancelledError();
    m_kit = std::move(pipeline);
}

QCoro::Task<void> Transcriber::runLoad(std::shared_ptr<SharedLoad> load, QString name, qint64 generation,
                                       DownloadProgress progress)
{
    QPointer<Transcriber> self(this);
    const CancellationToken token = load->token();

    std::exception_ptr first;
    try {
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto download = downloadModel(name, progress, token);
        auto pipeline = co_await download;
        load->succeed(std::move(pipeline));
        co_return;
    } catch (...) {
        first = std::current_exception();
    }
    if (isCancellation(first) || !self || !isCurrent(name, generation) || token.isCancelled()) {
        load->cancel();
        co_return;
    }

    qCCritical(lcTranscriber).noquote()
        << QStringLiteral("model %1 load failed, purging and retrying: %2").arg(name, describe(first));
    if (!isNetworkFailure(first))
        purgeModelFolders(name);
    if (token.isCancelled()) {
        load->cancel();
        co_return;
    }

    std::shared_ptr<SpeechPipeline> pipeline;
    try {
        auto download = downloadModel(name, progress, token);
        pipeline = co_await download;
    } catch (...) {
        load->fail(std::current_exception());
        co_return;
    }
    if (!self || !isCurrent(name, generation))
        load->cancel();
    else
        load->succeed(std::move(pipeline));
}

QCoro::Task<std::shared_ptr<SpeechPipeline>> Transcriber::downloadModel(QString name, DownloadProgress progress,
                                                                        CancellationToken token)
{
    if (m_downloadGate && !m_downloadGate() && !m_picked.contains(name) && m_models.needsDownload(name)) {
        throw SpeechEngineError(
            SpeechEngineError::Kind::network,
            QStringLiteral("The speech model \"%1\" could not be downloaded: no speech engine was picked yet. "
                           "Pick one under Setup & Permissions\u2026 or in the Model menu")
                .arg(name));
    }
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto download = m_models.download(name, std::move(progress), token);
    const QString file = co_await download;
    token.throwIfCancelled();

    auto stop = std::make_shared<std::stop_source>();
    auto registration = token.onCancel([stop] { stop->request_stop(); });
    SpeechEngine *engine = &m_engine;
    auto work = [engine, file, stop] { return engine->load(file, stop->get_token()); };
    auto loading = Async::runOnWorker(std::move(work), token);
    auto pipeline = co_await loading;
    registration.reset();
    token.throwIfCancelled();
    co_return pipeline;
}

void Transcriber::purgeModelFolders(const QString &name)
{
    if (name.isEmpty())
        return;
    m_models.purge(name);
}

QCoro::Task<QString> Transcriber::transcribe(std::vector<float> samples, QString language, CancellationToken token)
{
    QPointer<Transcriber> self(this);
    const QString name = m_modelName;
    const qint64 generation = m_selectionGeneration;
    if (name == sibiloId)
        throw SibiloError(SibiloError::Case::unsupportedArchitecture);

    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto loading = ensureLoaded();
    co_await loading;
    if (!self || !isCurrent(name, generation))
        throw CancelledError();
    if (!m_kit)
        co_return QString();

    auto pipeline = m_kit;
    const DecodingOptions options = DecodingOptions::forLanguage(language);
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    auto work = [pipeline, shared, options, stop = m_selectionStop] {
        return pipeline->transcribe(*shared, options, stop.get_token());
    };
    // The work itself owns what it touches and runs on to its end; only the wait is cut short,
    // when the caller gives up as when this transcriber goes.
    CancellationSource waiting(m_lifetime.token());
    const CancellationToken::Registration forwarded = token.onCancel([waiting]() mutable { waiting.cancel(); });
    auto running = Async::runOnWorker(std::move(work), waiting.token());
    const QStringList texts = co_await running;
    if (!self || !isCurrent(name, generation))
        throw CancelledError();
    const QString text = joinResults(texts);
    co_return text;
}

QCoro::Task<void> Transcriber::prepareSelectedModel(QString model, DownloadProgress progress)
{
    QPointer<Transcriber> self(this);
    if (m_modelName != model)
        throw CancelledError();
    const qint64 generation = m_selectionGeneration;
    if (model == sibiloId)
        throw SibiloError(SibiloError::Case::unsupportedArchitecture);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto preparing = prepare(std::move(progress));
    co_await preparing;
    if (!self || !isCurrent(model, generation))
        throw CancelledError();
}

QCoro::Task<void> Transcriber::prepareSelectedModelForDownloadStep(QString model, qint64 downloadGeneration,
                                                                   QPointer<DownloadProgressReceiver> step)
{
    QPointer<Transcriber> self(this);
    if (m_modelName != model)
        throw CancelledError();
    const qint64 generation = m_selectionGeneration;
    if (model == sibiloId)
        throw SibiloError(SibiloError::Case::unsupportedArchitecture);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto preparing = prepareForDownloadStep(downloadGeneration, std::move(step));
    co_await preparing;
    if (!self || !isCurrent(model, generation))
        throw CancelledError();
}

QString Transcriber::joinResults(const QStringList &texts)
{
    // The engine starts every segment with a space; trimming each one first keeps exactly one
    // space between windows, and a window that held only the blank marker leaves no gap.
    QStringList kept;
    kept.reserve(texts.size());
    for (const QString &text : texts) {
        QString segment = text;
        segment.remove(QStringLiteral("[BLANK_AUDIO]"));
        segment = segment.trimmed();
        if (!segment.isEmpty())
            kept.append(segment);
    }
    return kept.join(QLatin1Char(' '));
}
