#pragma once

#include "core/async/cancellation_token.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QObject;

namespace Async::detail {
struct TaskState;
}

// The caller's grip on a task started with startTask: cancel it, see whether it has ended.
// Copies share one task. A default-constructed handle refers to no task and counts as finished.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<Async::detail::TaskState> state);

    // Cancels the task's token. A task that has not started yet never starts. Idempotent.
    void cancel();
    bool isCancelled() const;
    // The body has returned or thrown (or was skipped because it was cancelled before it
    // started, or its context object was destroyed).
    bool isFinished() const;
    CancellationToken token() const;

    // Runs `callback` once when the task finishes (at once when it already has).
    void onFinished(std::function<void()> callback) const;

    // Finishes when the task has finished; throws CancelledError when `token` is cancelled first.
    QCoro::Task<> join(CancellationToken token = {}) const;

private:
    std::shared_ptr<Async::detail::TaskState> m_state;
};

using TaskBody = std::function<QCoro::Task<>(CancellationToken)>;

// Starts `body` on the next turn of the current thread's event loop, with a token that is
// cancelled by the handle (and by `parent`, when given). The body is kept alive until its
// coroutine ends, so a capturing lambda is safe. CancelledError thrown by the body is the
// normal end of a cancelled task; any other exception is logged under `name`, never lost.
// When `context` is given and destroyed before the start, the body does not start.
TaskHandle startTask(TaskBody body, const QString &name = {}, CancellationToken parent = {},
                     QObject *context = nullptr);
