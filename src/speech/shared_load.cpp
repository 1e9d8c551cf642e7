/*
 * Hands the result of one load to its waiters. value() leaves a waker and suspends until
 * succeed(), fail() or cancel() settles the load and release() queues the wake-ups. The first
 * outcome stands, so a pipeline arriving after cancel() is dropped.
 */
#include "speech/shared_load.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancelled_error.h"
#include "speech/speech_pipeline.h"

#include <QCoreApplication>

void SharedLoad::succeed(std::shared_ptr<SpeechPipeline> pipeline)
{
    if (m_settled)
        return;
    m_settled = true;
    m_pipeline = std::move(pipeline);
    release();
}

void SharedLoad::fail(std::exception_ptr error)
{
    if (m_settled)
        return;
    m_settled = true;
    m_error = std::move(error);
    release();
}

void SharedLoad::cancel()
{
    // If this makes the loader call fail() at once, the call below finds the load settled and does
    // nothing.
    m_source.cancel();
    fail(std::make_exception_ptr(CancelledError()));
}

void SharedLoad::release()
{
    // Waiters resume in a later turn, never inside the call that settled the load.
    auto wakers = std::exchange(m_wakers, {});
    if (wakers.empty())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [wakers = std::move(wakers)] {
            for (const auto &wake : wakers)
                wake();
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::shared_ptr<SpeechPipeline>> SharedLoad::value(CancellationToken token)
{
    // Keeps the load alive while this coroutine is suspended, so a shared_ptr must already own it.
    auto self = shared_from_this();
    if (!m_settled) {
        CancellableWait wait(token);
        m_wakers.push_back(wait.waker());
        co_await wait;
    }
    if (self->m_error)
        std::rethrow_exception(self->m_error);
    // A copy: the task's promise moves from what co_return names.
    std::shared_ptr<SpeechPipeline> pipeline = self->m_pipeline;
    co_return pipeline;
}
