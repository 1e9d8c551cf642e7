#include "platform/threaded_audio_input.h"

#include "core/timeline.h"

#include <QObject>
#include <QThread>

#include <mutex>

// One recording. The audio thread delivers through it and the owner ends it; the lock makes
// sure that no buffer is handed over once the owner has ended it.
struct ThreadedAudioInput::Take {
    std::mutex mutex;
    BufferHandler handler; // null once ended, by its owner or by a failed device
    bool open = false;
    std::optional<QString> failure; // the device failed while recording
    FailureHandler failed; // owner's thread only
    bool reported = false; // owner's thread only: the failure was told, or is no news any more
};

ThreadedAudioInput::ThreadedAudioInput(SourceFactory makeSource, Chooser choose, const char *threadName)
    : m_choose(std::move(choose))
    , m_thread(new QThread)
    , m_audioContext(new QObject)
    , m_ownerContext(std::make_unique<QObject>())
{
    m_thread->setObjectName(QString::fromLatin1(threadName));
    m_audioContext->moveToThread(m_thread);
    m_thread->start();
    post([this, makeSource = std::move(makeSource)] { m_source = makeSource(); });
}

ThreadedAudioInput::~ThreadedAudioInput()
{
    if (const std::shared_ptr<Take> take = std::exchange(m_take, nullptr)) {
        std::lock_guard guard(take->mutex);
        take->handler = nullptr;
    }
    // An open still under way finishes first. A source may turn the event loop while it closes
    // (running this very close inside an earlier one): it is deleted only once its thread has
    // ended, when nothing of it can be on that thread's stack.
    runAndWait([this] {
        if (m_source)
            m_source->close();
    });
    m_thread->quit();
    m_thread->wait();
    m_source.reset();
    delete m_audioContext;
    delete m_thread;
    // Drops a failure still on its way here.
    m_ownerContext.reset();
}

void ThreadedAudioInput::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_audioContext, std::move(work), Qt::QueuedConnection);
}

void ThreadedAudioInput::runAndWait(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_audioContext, std::move(work), Qt::BlockingQueuedConnection);
}

std::shared_ptr<ThreadedAudioInput::Take> ThreadedAudioInput::beginTake(BufferHandler handler, FailureHandler failed)
{
    if (m_take)
        stop();
    auto take = std::make_shared<Take>();
    take->handler = std::move(handler);
    take->failed = std::move(failed);
    m_take = take;
    m_latest = take;
    m_lastFailure.reset();
    return take;
}

void ThreadedAudioInput::failOnAudioThread(const std::shared_ptr<Take> &take, const QString &error)
{
    {
        std::lock_guard guard(take->mutex);
        // A take its owner has ended already keeps what it had: the failure is nobody's news.
        if (!take->handler)
            return;
        take->handler = nullptr;
        take->failure = error;
    }
    Timeline::mark("microphone-lost");
    postFailure(take, error);
}

void ThreadedAudioInput::postFailure(const std::shared_ptr<Take> &take, const QString &error)
{
    QMetaObject::invokeMethod(
        m_ownerContext.get(),
        [this, take, error] {
            // Also told after a stop, so that a take released before its device answered learns
            // that it never had one; but a stop that found the failure has told it already, and
            // once the next take has begun it is nobody's news.
            if (take->reported || m_latest != take)
                return;
            take->reported = true;
            if (m_take == take)
                m_take.reset();
            if (take->failed)
                take->failed(error);
        },
        Qt::QueuedConnection);
}

AudioInput::StartResult ThreadedAudioInput::openOnAudioThread(const std::shared_ptr<Take> &take, const std::any &choice)
{
    if (!m_source)
        return {std::nullopt, QStringLiteral("No microphone is available on this desktop.")};
    const StartResult result = m_source->open(
        choice,
        [take](const float *data, qsizetype frames, Format format) {
            std::lock_guard guard(take->mutex);
            if (take->handler)
                take->handler(data, frames, format);
        },
        [this, take](const QString &error) { failOnAudioThread(take, error); });
    Timeline::mark(result.format ? "microphone-open" : "microphone-failed");
    std::lock_guard guard(take->mutex);
    if (result.format)
        take->open = true;
    else
        take->handler = nullptr;
    return result;
}

AudioInput::StartResult ThreadedAudioInput::start(BufferHandler handler, FailureHandler failed)
{
    const std::shared_ptr<Take> take = beginTake(std::move(handler), std::move(failed));
    const std::any choice = m_choose ? m_choose() : std::any();
    StartResult result;
    runAndWait([&] { result = openOnAudioThread(take, choice); });
    if (!result.format) {
        m_take.reset();
        take->reported = true;
    }
    return result;
}

std::optional<QString> ThreadedAudioInput::startOpening(BufferHandler handler, FailureHandler failed)
{
    const std::shared_ptr<Take> take = beginTake(std::move(handler), std::move(failed));
    post([this, take, choice = m_choose ? m_choose() : std::any()] {
        const StartResult result = openOnAudioThread(take, choice);
        if (result.format)
            return;
        postFailure(take, result.error);
    });
    return std::nullopt;
}

void ThreadedAudioInput::stop()
{
    m_lastFailure.reset();
    if (const std::shared_ptr<Take> take = std::exchange(m_take, nullptr)) {
        bool open = false;
        {
            std::lock_guard guard(take->mutex);
            open = take->open;
        }
        // What the device captured before the stop are the take's last words: they are handed
        // over before this returns. A take whose device is still opening has captured nothing.
        if (open)
            runAndWait([this] {
                if (m_source)
                    m_source->drain();
            });
        std::lock_guard guard(take->mutex);
        take->handler = nullptr;
        // The device failed before the stop: the take ended there, and the stop says so.
        if (take->failure) {
            m_lastFailure = take->failure;
            take->reported = true;
        }
    }
    // Closing asks the sound server: the caller does not wait for it.
    post([this] {
        if (m_source)
            m_source->close();
    });
}
