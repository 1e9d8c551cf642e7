#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Async::detail {
class CancellationState;
}

// A cooperative cancellation request, observed by awaited operations (sleeps, network
// replies, worker jobs) and checked by coroutines after every co_await.
// A default-constructed token is never cancelled.
class CancellationToken {
public:
    // Unregisters its callback when destroyed. Owned by the thread that registered it.
    class Registration {
    public:
        Registration() = default;
        Registration(std::weak_ptr<Async::detail::CancellationState> state, std::uint64_t id);
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();

        void reset();

    private:
        std::weak_ptr<Async::detail::CancellationState> m_state;
        std::uint64_t m_id = 0;
    };

    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<Async::detail::CancellationState> state);

    bool isCancelled() const;
    bool canBeCancelled() const { return m_state != nullptr; }

    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled, on the thread that owns the source.
    // When the token is already cancelled, the callback runs right here before returning.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    bool operator==(const CancellationToken &other) const = default;

private:
    std::shared_ptr<Async::detail::CancellationState> m_state;
};
