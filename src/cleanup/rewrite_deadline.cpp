#include "cleanup/rewrite_deadline.h"

#include "cleanup/rewrite_failure.h"
#include "core/async/cancellable_wait.h"
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace {

// A text, or an error when `error` is set.
struct Outcome {
    QString text;
    std::exception_ptr error;
};

// Shared by the caller, the two racing tasks and the caller's cancel callback; each holds it
// for as long as it may still report, so a late outcome always finds it alive.
struct Race {
    std::optional<Outcome> result;
    std::function<void()> wake;
    CancellationSource operationSource;
    CancellationSource timerSource;
    QObject context; // queued wake-ups die with the race

    // The first outcome wins; later ones are dropped.
    void finish(Outcome outcome)
    {
        if (result)
            return;
        result = std::move(outcome);
        operationSource.cancel();
        timerSource.cancel();
        // Resumed from the event loop, never from inside the loser's cancellation.
        if (wake)
            QMetaObject::invokeMethod(&context, wake, Qt::QueuedConnection);
    }
};

QCoro::Task<> runOperation(std::shared_ptr<Race> race, RewriteDeadline::Operation operation)
{
    try {
        auto operating = operation(race->operationSource.token());
        QString text = co_await operating;
        race->finish(Outcome{std::move(text), nullptr});
    } catch (...) {
        race->finish(Outcome{QString(), std::current_exception()});
    }
}

QCoro::Task<> runTimer(std::shared_ptr<Race> race, Clock *clock, std::chrono::milliseconds duration)
{
    try {
        auto sleeping = clock->sleep(duration, race->timerSource.token());
        co_await sleeping;
    } catch (...) {
        co_return; // cancelled: the race is already decided
    }
    race->finish(Outcome{QString(), std::make_exception_ptr(RewriteFailureError(RewriteFailure::timeout))});
}

} // namespace

QCoro::Task<QString> RewriteDeadline::run(double seconds, Operation operation, CancellationToken caller)
{
    return run(seconds, std::move(operation), std::move(caller), Clock::system());
}

QCoro::Task<QString> RewriteDeadline::run(double seconds, Operation operation, CancellationToken caller, Clock &clock)
{
    auto race = std::make_shared<Race>();
    CancellableWait decided;
    race->wake = decided.waker();

    // Runs at once when the caller is already cancelled; the tasks below then start cancelled.
    const auto onCallerCancel = caller.onCancel([race] {
        race->finish(Outcome{QString(), std::make_exception_ptr(RewriteFailureError(RewriteFailure::cancelled))});
    });

    const auto duration = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000.0));
    // Started detached: neither is a child of the caller, and each keeps the race alive.
    runOperation(race, std::move(operation));
    runTimer(race, &clock, duration);

    if (!race->result)
        co_await decided;

    if (race->result->error)
        std::rethrow_exception(race->result->error);
    co_return race->result->text;
}
