/*
 * Runs a coroutine body as a task whose state is shared by its handles, the queued start and the
 * running coroutine. startTask queues a lambda that passes the state to runTask, which awaits the
 * body, logs what it throws and calls finish(). Cancelling before the start, or losing the context
 * object, reaches finish() without running the body. Joiners wait as ordinary finished callbacks,
 * so finish() is what wakes them.
 */
#include "core/async/task_handle.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/logging.h"

#include <QPointer>
#include <QTimer>

#include <vector>

namespace Async::detail {

struct TaskState {
    explicit TaskState(CancellationToken parent)
        : source(parent)
    {
    }

    CancellationSource source;
    TaskBody body;
    QString name;
    bool started = false;
    bool finished = false;
    std::vector<std::function<void()>> finishedCallbacks;
    QMetaObject::Connection contextWatch;

    void finish()
    {
        if (finished)
            return;
        // Set before the callbacks run, so one that calls onFinished() again runs its callback at
        // once instead of adding to a list already taken.
        finished = true;
        body = nullptr;
        QObject::disconnect(contextWatch);
        auto callbacks = std::move(finishedCallbacks);
        finishedCallbacks.clear();
        for (auto &callback : callbacks)
            callback();
    }
};

} // namespace Async::detail

using Async::detail::TaskState;

namespace {

// Takes the pointer by value, so the coroutine frame keeps the state alive after the last handle
// is gone.
QCoro::Task<> runTask(std::shared_ptr<TaskState> state)
{
    const QByteArray name = state->name.isEmpty() ? QByteArrayLiteral("unnamed") : state->name.toUtf8();
    try {
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto body = state->body(state->source.token());
        co_await body;
    } catch (const CancelledError &) {
        qCDebug(lcAsync, "task %s ended by cancellation", name.constData());
    } catch (const std::exception &error) {
        qCWarning(lcAsync, "task %s failed: %s", name.constData(), error.what());
    } catch (...) {
        qCWarning(lcAsync, "task %s failed with an unknown exception", name.constData());
    }
    // The body's task went away with the try block, so finish() can now release the callable whose
    // captures it may have used.
    state->finish();
}

} // namespace

TaskHandle::TaskHandle(std::shared_ptr<TaskState> state)
    : m_state(std::move(state))
{
}

void TaskHandle::cancel()
{
    if (!m_state)
        return;
    m_state->source.cancel();
    // A task that has not started finishes now without running.
    if (!m_state->started)
        m_state->finish();
}

bool TaskHandle::isCancelled() const
{
    return m_state && m_state->source.isCancelled();
}

bool TaskHandle::isFinished() const
{
    return !m_state || m_state->finished;
}

CancellationToken TaskHandle::token() const
{
    return m_state ? m_state->source.token() : CancellationToken();
}

void TaskHandle::onFinished(std::function<void()> callback) const
{
    if (isFinished()) {
        callback();
        return;
    }
    m_state->finishedCallbacks.push_back(std::move(callback));
}

QCoro::Task<> TaskHandle::join(CancellationToken token) const
{
    // Checked first, so a cancelled token throws even when the task has already finished.
    token.throwIfCancelled();
    if (isFinished())
        co_return;
    CancellableWait wait(token);
    onFinished(wait.waker());
    co_await wait;
}

TaskHandle startTask(TaskBody body, const QString &name, CancellationToken parent, QObject *context)
{
    auto state = std::make_shared<TaskState>(parent);
    state->body = std::move(body);
    state->name = name;
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto start = [state, hasContext, guard] {
        if (state->finished || state->started)
            return;
        // Nothing calls finish() when the parent is cancelled before the start, so that case ends
        // here. A null guard alone could also mean that no context was given, hence hasContext.
        if (state->source.isCancelled() || (hasContext && !guard)) {
            state->finish();
            return;
        }
        // Set before runTask, which runs the body at once up to its first suspension: a cancel()
        // from in there must not finish a task still running.
        state->started = true;
        QObject::disconnect(state->contextWatch);
        runTask(state);
    };
    if (context)
        QTimer::singleShot(0, context, start);
    else
        QTimer::singleShot(0, start);
    // A destroyed context drops the queued start: finish the task then, so joiners wake.
    if (context) {
        state->contextWatch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<TaskState>(state)] {
            if (auto s = weak.lock(); s && !s->started)
                s->finish();
        });
    }
    return TaskHandle(state);
}
