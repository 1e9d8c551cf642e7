#pragma once

#include "core/async/cancellable_wait.h"
#include "core/async/cancellation_source.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Async {

template <typename T>
struct RaceResult {
    std::size_t winner = 0; // 0 for the first contender, 1 for the second
    T value;
};

template <typename T>
using Contender = std::function<QCoro::Task<T>(CancellationToken)>;

namespace detail {

template <typename T>
struct RaceState {
    explicit RaceState(const CancellationToken &outer)
        : source(outer)
    {
    }
    CancellationSource source;
    std::array<Contender<T>, 2> contenders;
    bool settled = false;
    std::optional<RaceResult<T>> result;
    std::exception_ptr error;
    std::function<void()> wake;

    void settle()
    {
        settled = true;
        source.cancel();
        if (wake)
            wake();
    }
};

// Each contender holds the shared state, so a loser that ends after the race has returned
// (or after its caller is gone) still touches only memory it owns.
template <typename T>
QCoro::Task<> runContender(std::shared_ptr<RaceState<T>> state, std::size_t index)
{
    try {
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto contender = state->contenders[index](state->source.token());
        T value = co_await contender;
        if (!state->settled) {
            state->result = RaceResult<T>{index, std::move(value)};
            state->settle();
        }
    } catch (...) {
        if (!state->settled) {
            state->error = std::current_exception();
            state->settle();
        }
    }
    state->contenders[index] = nullptr;
}

} // namespace detail

// Runs two contenders at once and returns the first to finish; the other is cancelled
// through its token and left to end on its own (the race does not wait for it). When the
// first to finish throws, that exception is the race's. Cancelling `token` cancels both and
// throws CancelledError. The contenders are kept alive until each has ended.
//
// A deadline is a race against a clock sleep:
//   race<Outcome>(work, [&clock](CancellationToken t) -> QCoro::Task<Outcome> {
//       co_await clock.sleep(20s, t); co_return Outcome::timedOut; }, token);
template <typename T>
QCoro::Task<RaceResult<T>> race(Contender<T> first, Contender<T> second, CancellationToken token = {})
{
    token.throwIfCancelled();
    auto state = std::make_shared<detail::RaceState<T>>(token);
    state->contenders = {std::move(first), std::move(second)};
    CancellableWait wait(token);
    state->wake = wait.waker();
    detail::runContender(state, 0);
    if (!state->settled)
        detail::runContender(state, 1);
    else
        state->contenders[1] = nullptr;
    co_await wait;
    state->wake = nullptr;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->result);
}

} // namespace Async
