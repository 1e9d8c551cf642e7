#pragma once

#include "core/async/cancellable_wait.h"
#include "core/async/cancellation_token.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace Async {

// Runs `fn` on a worker thread of `pool` and awaits its result on the calling thread.
// `fn` may take the CancellationToken to stop early (isCancelled() is safe on any thread).
// An exception thrown by `fn` is rethrown here. When `token` is cancelled, the await ends at
// once with CancelledError; the worker runs on to its end and its result is dropped, so `fn`
// must own (capture by value) everything it touches.
template <typename Fn>
auto runOnWorker(Fn fn, CancellationToken token = {}, QThreadPool *pool = QThreadPool::globalInstance())
{
    constexpr bool takesToken = std::is_invocable_v<Fn &, const CancellationToken &>;
    using Result = typename std::conditional_t<takesToken, std::invoke_result<Fn &, const CancellationToken &>,
                                               std::invoke_result<Fn &>>::type;
    struct Box {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };

    return [](Fn fn, CancellationToken token, QThreadPool *pool) -> QCoro::Task<Result> {
        token.throwIfCancelled();
        auto box = std::make_shared<Box>();
        QFuture<void> future = QtConcurrent::run(pool, [fn = std::move(fn), box, token]() mutable {
            try {
                if (token.isCancelled())
                    return;
                auto call = [&]() -> decltype(auto) {
                    if constexpr (takesToken)
                        return fn(std::as_const(token));
                    else
                        return fn();
                };
                if constexpr (std::is_void_v<Result>) {
                    call();
                    box->value = true;
                } else {
                    box->value.emplace(call());
                }
            } catch (...) {
                box->error = std::current_exception();
            }
        });
        CancellableWait wait(token);
        QFutureWatcher<void> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, wait.waker());
        watcher.setFuture(future);
        co_await wait;
        if (box->error)
            std::rethrow_exception(box->error);
        token.throwIfCancelled();
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*box->value);
    }(std::move(fn), std::move(token), pool);
}

} // namespace Async
