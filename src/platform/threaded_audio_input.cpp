#include "platform/threaded_audio_input.h"

#include "core/timeline.h"

#include <QObject>
#include <QThread>

#include <mutex>

// One recording. The audio thread delivers through it and the owner ends it; the lock makes
// sure that no buffer is handed over once the owner has ended it.
struct ThreadedAudioInput::Take {
    std::mutex mutex;
    BufferHandler handler; // null once ended
    bool open = false;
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

std::shared_ptr<ThreadedAudioInput::Take> ThreadedAudioInput::beginTake(BufferHandler handler)
{
    if (m_take)
        stop();
    auto take = std::make_shared<Take>();
    take->handler = std::move(handler);
    m_take = take;
    return take;
}

AudioInput::StartResult ThreadedAudioInput::openOnAudioThread(const std::shared_ptr<Take> &take, const std::any &choice)
{
    if (!m_source)
        return {std::nullopt, QStringLiteral("No microphone is available on this desktop.")};
    const StartResult result = m_source->open(choice, [take](const float *data, qsizetype frames, Format format) {
        std::lock_guard guard(take->mutex);
        if (take->handler)
            take->handler(data, frames, format);
    });
    Timeline::mark(result.format ? "microphone-open" : "microphone-failed");
    std::lock_guard guard(take->mutex);
    if (result.format)
        take->open = true;
    else
        take->handler = nullptr;
    return result;
}

AudioInput::StartResult ThreadedAudioInput::start(BufferHandler handler)
{
    const std::shared_ptr<Take> take = beginTake(std::move(handler));
    const std::any choice = m_choose ? m_choose() : std::any();
    StartResult result;
    runAndWait([&] { result = openOnAudioThread(take, choice); });
    if (!result.format)
        m_take.reset();
    return result;
}

std::optional<QString> ThreadedAudioInput::startOpening(BufferHandler handler, FailureHandler failed)
{
    const std::shared_ptr<Take> take = beginTake(std::move(handler));
    post([this, take, choice = m_choose ? m_choose() : std::any(), failed = std::move(failed)] {
        const StartResult result = openOnAudioThread(take, choice);
        if (result.format)
            return;
        QMetaObject::invokeMethod(
            m_ownerContext.get(),
            [this, take, failed, error = result.error] {
                // A stop, or the next take, came first: this failure is nobody's news.
                if (m_take != take)
                    return;
                m_take.reset();
                if (failed)
                    failed(error);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

void ThreadedAudioInput::stop()
{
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
    }
    // Closing asks the sound server: the caller does not wait for it.
    post([this] {
        if (m_source)
            m_source->close();
    });
}
